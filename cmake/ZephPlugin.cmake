# Shared compile settings for everything of ours.
function(zeph_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unknown-pragmas)
endfunction()
