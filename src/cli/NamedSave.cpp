#include "cli/NamedSave.h"

#include "cli/Cli.h"
#include "cli/FolderFiles.h"
#include "cli/SheetFiles.h"
#include "sheet/FileErrorText.h"
#include "sheet/FileRoutines.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetFileIO.h"

#include <cerrno>
#include <iostream>

namespace velmor::cli {

namespace {

// Far more sheets than a day of downloads gives, and few enough that a folder where every name is
// taken is reported at once.
constexpr int kMostNumbers = 9999;

// A save that cannot go on, with the sentence that says why.
struct Refused {
    std::string reason;
};

std::string Because(int error) {
    return DescribeFileError(SheetFileError("", error));
}

// The folder a file name is in, as the system would find it: "." for a bare name, and a root or a
// drive keeps its separator.
std::string FolderOf(const std::string &name) {
    std::size_t end = name.size();
    while (end > 0 && !IsFolderSeparator(name[end - 1]))
        --end;
    if (end == 0)
        return ".";
    std::string folder = name.substr(0, end - 1);
    return folder.empty() || folder.back() == ':' ? name.substr(0, end) : folder;
}

void MakeFolders(const std::string &folder) {
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && !IsFolderSeparator(folder[end]))
            continue;
        const std::string step = folder.substr(0, end);
        if (IsFolderSeparator(step.back()) || step.back() == ':' || IsFolder(step))
            continue;
        const int error = MakeFolder(step);
        if (error != 0 && !(error == EEXIST && IsFolder(step)))
            throw Refused{"cannot create the folder " + step + ": " + Because(error)};
    }
}

void NeedFolder(const std::string &name, const Naming &naming) {
    const std::string folder = FolderOf(name);
    if (naming.makeFolders)
        MakeFolders(folder);
    else if (!IsFolder(folder))
        throw Refused{"there is no folder " + folder + " (--mkdir creates the folders a name needs)"};
}

std::string Candidate(const std::string &name, int n) {
    return n == 1 ? name : NumberedName(name, n);
}

// Takes the first name of the row that nothing holds, by creating it empty: two downloads that
// look at once cannot both take one name.
std::string ReserveName(const std::string &name) {
    for (int n = 1; n <= kMostNumbers; ++n) {
        const std::string candidate = Candidate(name, n);
        const int error = CreateNewFile(candidate);
        if (error == 0)
            return candidate;
        if (error != EEXIST)
            throw Refused{"cannot create " + candidate + ": " + Because(error)};
    }
    throw Refused{"every name from " + name + " to " + Candidate(name, kMostNumbers) + " is taken"};
}

} // namespace

std::string NamedSaveFault(const std::string &file, const Naming &naming) {
    const std::string name = naming.timeName ? ExpandTimeName(file, TimeNow()) : file;
    try {
        if (!naming.makeFolders)
            NeedFolder(name, naming);
        else if (!IsFolder(FolderOf(name)))
            return {}; // the folders come with the sheet
        std::string target = name;
        for (int n = 2; naming.noClobber && FileExists(target) && n <= kMostNumbers; ++n)
            target = Candidate(name, n);
        CheckSaveTarget(target);
        return {};
    } catch (const Refused &refused) {
        return "cannot save " + name + ": " + refused.reason;
    } catch (const SheetFileError &e) {
        return "cannot save " + name + ": " + DescribeFileError(e);
    }
}

NamedSave SaveNamed(const Sheet &sheet, const std::string &file, const Naming &naming,
                    const TimeOfDownload &time, bool allowEmpty) {
    const std::string name = naming.timeName ? ExpandTimeName(file, time) : file;
    std::string target = name;
    try {
        NeedFolder(name, naming);
        if (naming.noClobber)
            target = ReserveName(name);
        else if (const std::string kept = EmptySheetRefusal(sheet, target, allowEmpty); !kept.empty())
            return {{}, kept};
        try {
            SaveSheetFile(sheet, target);
        } catch (const SheetFileError &) {
            if (naming.noClobber)
                RemoveIfEmpty(target);
            throw;
        }
        return {target, {}};
    } catch (const Refused &refused) {
        return {{}, "cannot save " + name + ": " + refused.reason};
    } catch (const SheetFileError &e) {
        return {{}, "cannot save " + target + ": " + DescribeFileError(e)};
    }
}

bool CanSaveNamed(const std::string &file, const Naming &naming) {
    if (!naming.timeName && !naming.noClobber && !naming.makeFolders)
        return CanSave(file);
    const std::string fault = NamedSaveFault(file, naming);
    if (!fault.empty())
        Say(fault);
    return fault.empty();
}

bool SaveDownloaded(const Sheet &sheet, const std::string &file, const Naming &naming, bool allowEmpty) {
    if (!naming.timeName && !naming.noClobber && !naming.makeFolders)
        return MayReplace(sheet, file, allowEmpty) && SaveReceived(sheet, file);
    const NamedSave saved = SaveNamed(sheet, file, naming, TimeNow(), allowEmpty);
    if (!saved.failure.empty())
        Say(saved.failure);
    else if (naming.NameVaries())
        std::cout << saved.name << std::endl;
    return saved.failure.empty();
}

} // namespace velmor::cli
