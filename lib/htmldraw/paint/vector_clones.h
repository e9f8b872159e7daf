// Marks a hot loop to be compiled twice, for AVX2 and for the baseline, picked when the program loads.
// Not under ThreadSanitizer: the loader runs the picking function before the sanitizer's runtime is up,
// and the instrumented function crashes it.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define HTMLDRAW_VECTOR_CLONES
#else
#define HTMLDRAW_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
