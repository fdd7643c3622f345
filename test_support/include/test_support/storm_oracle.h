// libstorm's independent implode and explode (Debian's libstorm-dev), the
// oracle the codec tests and benchmarks check ours against. Never linked
// into the product.
#pragma once

extern "C" {
unsigned int implode(unsigned int (*read)(char*, unsigned int*, void*),
                     void (*write)(char*, unsigned int*, void*), char* work, void* param,
                     unsigned int* type, unsigned int* dsize);
unsigned int explode(unsigned int (*read)(char*, unsigned int*, void*),
                     void (*write)(char*, unsigned int*, void*), char* work, void* param);
}
