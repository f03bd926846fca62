# Each library exports only the headers of its own folder of src/. A target that includes
# "device/DmMain.h" compiles only when it links a library of src/device, so an include that
# skips the layers fails to build instead of slipping through.
#
# The exported include root holds, under the folder's name, one forwarding header for each
# real header of the folder: plain files, so it works alike on every platform and compiler
# (no symbolic links). A file includes its own folder's headers through the same root.
# A header added to or removed from the folder is picked up when the build reconfigures.
function(mdrv_layer_headers target folder)
    set(root ${CMAKE_BINARY_DIR}/layers/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    set(forwarded)
    foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        # Written only when its text changes, so a reconfigure rebuilds nothing.
        file(CONFIGURE OUTPUT ${root}/${folder}/${name}
             CONTENT "#pragma once\n#include \"${header}\"\n" @ONLY)
        list(APPEND forwarded ${root}/${folder}/${name})
    endforeach()
    # A header deleted from the folder must not stay includable through a stale forward.
    file(GLOB stale ${root}/${folder}/*.h)
    if(forwarded)
        list(REMOVE_ITEM stale ${forwarded})
    endif()
    if(stale)
        file(REMOVE ${stale})
    endif()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
