# Warnings for the code we write; generated IDL code is compiled without them.
set(TABRIMON_WARNINGS -Wall -Wextra -Wno-unused-parameter)

function(tabrimon_warnings target)
  target_compile_options(${target} PRIVATE ${TABRIMON_WARNINGS})
endfunction()
