# Installs the build into a fresh prefix and checks what a desktop needs to offer the program in
# its menu: both programs in bin/, the menu entry, and the icon the entry names; and beside them
# the manual pages, the completion, the software centre's metainfo and the copyright.
# cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(result)
    message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

set(entry "${PREFIX}/share/applications/velmor-spreadsheet.desktop")
foreach(file bin/velmor bin/velmor-spreadsheet share/applications/velmor-spreadsheet.desktop
             share/icons/hicolor/scalable/apps/velmor-spreadsheet.svg
             share/man/man1/velmor.1.gz share/man/man1/velmor-spreadsheet.1.gz
             share/bash-completion/completions/velmor share/metainfo/org.velmor.spreadsheet.metainfo.xml
             share/doc/velmor-spreadsheet/copyright)
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# A picture at each size a taskbar or menu asks for, at that size: not every desktop draws SVG.
foreach(size 16 24 32 48 64 128 256)
    set(file share/icons/hicolor/${size}x${size}/apps/velmor-spreadsheet.png)
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
    # A PNG holds its width and height as big-endian words at bytes 16 and 20.
    file(READ "${PREFIX}/${file}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 width)
    string(SUBSTRING "${header}" 40 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        message(FATAL_ERROR "${file} is ${width}x${height}")
    endif()
endforeach()

# The entry starts the installed window by name and names the installed icon.
file(STRINGS "${entry}" lines)
# It opens a file it is given, and offers itself for CSV files without becoming their default.
foreach(wanted "Exec=velmor-spreadsheet %f" "MimeType=text/csv;" "Icon=velmor-spreadsheet" "Type=Application"
               "Name=Velmor SpreadSheet Downloader")
    if(NOT wanted IN_LIST lines)
        message(FATAL_ERROR "${entry} lacks the line ${wanted}")
    endif()
endforeach()

# The installed command line runs from where it was put.
execute_process(COMMAND "${PREFIX}/bin/velmor" --help RESULT_VARIABLE result OUTPUT_QUIET TIMEOUT 20)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed velmor --help ended with ${result}")
endif()
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
