# Writes build/wine-run, which runs a program of this build under Wine, and makes it the
# emulator through which CTest starts every test.
find_program(MDRV_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT MDRV_WINE64)
    message(STATUS "wine64 not found: the Windows tests cannot run here")
    return()
endif()

# Wine takes Windows paths; Z: is the root of the Linux file system.
function(mdrv_wine_path out unix_path)
    string(REPLACE "/" "\\" windows_path "Z:${unix_path}")
    set(${out} "${windows_path}" PARENT_SCOPE)
endfunction()

get_target_property(mdrv_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
cmake_path(GET mdrv_qt_core_dll PARENT_PATH mdrv_qt_bin)
cmake_path(GET mdrv_qt_bin PARENT_PATH mdrv_qt_root)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE mdrv_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
cmake_path(GET mdrv_libgcc PARENT_PATH mdrv_gcc_runtime)
set(mdrv_dll_dirs "${mdrv_qt_bin}" "${mdrv_gcc_runtime}" "/usr/x86_64-w64-mingw32/lib")
set(MDRV_WINE_DLL_PATH "")
foreach(dir IN LISTS mdrv_dll_dirs)
    mdrv_wine_path(windows_dir "${dir}")
    list(APPEND MDRV_WINE_DLL_PATH "${windows_dir}")
endforeach()
list(JOIN MDRV_WINE_DLL_PATH ";" MDRV_WINE_DLL_PATH)
mdrv_wine_path(MDRV_WINE_QT_PLUGINS "${mdrv_qt_root}/plugins")
set(MDRV_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
# Where the Windows runtime DLLs are, for the installer and the portable folder.
set(MDRV_WINDOWS_DLL_DIRS "${mdrv_dll_dirs}" CACHE INTERNAL "")
set(MDRV_QT_ROOT "${mdrv_qt_root}" CACHE INTERNAL "")

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
