// Libraries on POSIX: dlopen by the path with every backslash taken as '/'.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string>

#include "lmplat/platform.h"

namespace {

// Whether the address lies in a loaded segment of the main program (the first
// object dl_iterate_phdr reports).
bool in_main_program(const void* address) {
    struct Query {
        uintptr_t address;
        bool found;
    } q{reinterpret_cast<uintptr_t>(address), false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* q = static_cast<Query*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && q->address >= start &&
                    q->address < start + ph.p_memsz) {
                    q->found = true;
                }
            }
            return 1;  // only the first object: the program
        },
        &q);
    return q.found;
}

}  // namespace

extern "C" {

plat_module plat_load_library(const char* path) {
    if (!path || !*path) return nullptr;
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return static_cast<plat_module>(dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* plat_get_proc(plat_module module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

int plat_free_library(plat_module module) {
    if (!module) return 0;
    return dlclose(module) == 0 ? 1 : 0;
}

plat_module plat_module_of(const void* address) {
    if (!address) return nullptr;
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
    // RTLD_NOLOAD finds the loaded object and counts a reference; drop it
    // again, the module stays loaded because the address lives in it.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!handle && in_main_program(address)) handle = dlopen(nullptr, RTLD_NOW);
    if (handle) dlclose(handle);
    return static_cast<plat_module>(handle);
}

}  // extern "C"
