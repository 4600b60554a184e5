// Module resources on POSIX: the table the build's resource compiler
// generated from the module's resource script (lmplat/resources.h), found by
// its exported name in the module itself.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lmplat/resources.h"

namespace {

// The table exported by `module` itself: dlsym also finds a symbol in the
// libraries a module depends on (and through the program's handle in every
// global one), so the object that holds the symbol must be the module.
const lmplat_resource_table* OwnTable(plat_module module) {
    void* handle = module;
    bool opened = false;
    if (!handle) {
        handle = dlopen(nullptr, RTLD_NOW);
        opened = true;
        if (!handle) return nullptr;
    }
    const lmplat_resource_table* table = nullptr;
    link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 && own) {
        void* sym = dlsym(handle, LMPLAT_RESOURCES_SYMBOL);
        Dl_info info{};
        link_map* holder = nullptr;
        if (sym && dladdr1(sym, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) &&
            holder == own) {
            table = static_cast<const lmplat_resource_table*>(sym);
            if (table->version != LMPLAT_RESOURCES_VERSION) table = nullptr;
        }
    }
    if (opened) dlclose(handle);
    return table;
}

}  // namespace

extern "C" {

const lmplat_resource_table* plat_resource_table(plat_module module) { return OwnTable(module); }

int plat_load_string(plat_module module, uint32_t id, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    const lmplat_resource_table* table = OwnTable(module);
    if (!table || !table->strings) return 0;
    const lmplat_string_resource* begin = table->strings;
    const lmplat_string_resource* end = begin + table->string_count;
    const auto* it = std::lower_bound(
        begin, end, id, [](const lmplat_string_resource& s, uint32_t v) { return s.id < v; });
    if (it == end || it->id != id || !it->text) return 0;
    const size_t n = std::min(std::strlen(it->text), static_cast<size_t>(size - 1));
    std::memcpy(buf, it->text, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

const lmplat_dialog_resource* plat_find_dialog(plat_module module, const char* name) {
    if (!name) return nullptr;
    const lmplat_resource_table* table = OwnTable(module);
    if (!table || !table->dialogs) return nullptr;
    // A value below 65536 is a numeric name (MAKEINTRESOURCE).
    char numeric[16];
    const auto value = reinterpret_cast<uintptr_t>(name);
    if (value < 0x10000u) {
        std::snprintf(numeric, sizeof numeric, "%u", static_cast<unsigned>(value));
        name = numeric;
    }
    for (uint32_t i = 0; i < table->dialog_count; ++i) {
        const lmplat_dialog_resource& d = table->dialogs[i];
        if (d.name && strcasecmp(d.name, name) == 0) return &d;
    }
    return nullptr;
}

}  // extern "C"
