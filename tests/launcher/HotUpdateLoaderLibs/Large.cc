// A 4 MiB hot-update library for the load bench: the blob is file-backed read-only data, as
// the code and tables of a large game library would be. No types, so it can be closed again.
asm(".section .rodata.hot_update_blob,\"a\"\n"
    ".globl hot_update_bench_blob\n"
    "hot_update_bench_blob:\n"
    ".fill 4194304, 1, 0x5a\n"
    ".previous\n");
