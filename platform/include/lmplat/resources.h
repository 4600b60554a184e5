/* A module's resources on POSIX: the string table and dialog templates of its
 * resource script, as the build's resource compiler (platform/rc, lmrc)
 * generated them. On Windows the same script is compiled by windres into the
 * module's real resources and nothing here is used by the platform.
 *
 * A module carries one table, exported under the name
 * LMPLAT_RESOURCES_SYMBOL; the platform finds it through the module handle
 * (plat_load_string, plat_find_dialog) and only takes a table that lives in
 * that very module, never one of a library it depends on.
 *
 * All texts are NUL-terminated ASCII, as the script spelled them after its
 * escapes ("\\", "\"", "\n", "\t", "\r", and "" for one quote) were taken. */
#ifndef LMPLAT_RESOURCES_H
#define LMPLAT_RESOURCES_H

#include <stdint.h>

#include "lmplat/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LMPLAT_RESOURCES_SYMBOL "lmplat_resources"
#define LMPLAT_RESOURCES_VERSION 1u

/* One string of the STRINGTABLE. */
typedef struct lmplat_string_resource {
    uint32_t id;
    const char* text;
} lmplat_string_resource;

/* One control line of a dialog template. */
typedef struct lmplat_dialog_item {
    const char* kind;       /* the statement: "DEFPUSHBUTTON", "LTEXT", "CONTROL", ... */
    const char* text;       /* "" for EDITTEXT and the like */
    const char* class_name; /* "BUTTON", "STATIC", "EDIT", ... or the CONTROL line's class */
    int32_t id;             /* -1 for a static text */
    int16_t x, y, cx, cy;   /* dialog units */
    uint32_t style;         /* the kind's default style combined with the line's */
    uint32_t ex_style;
    const char* style_text; /* the line's style expression as written, "" when none */
} lmplat_dialog_item;

/* One DIALOG or DIALOGEX template. */
typedef struct lmplat_dialog_resource {
    const char* name; /* as written ("LMSETUP", or a number in decimal) */
    int32_t extended; /* 1 for DIALOGEX */
    int16_t x, y, cx, cy;
    uint32_t style; /* STYLE, with WS_CAPTION for a CAPTION and DS_SETFONT for a FONT */
    uint32_t ex_style;
    const char* style_text; /* the STYLE expression as written, "" when none */
    const char* caption;    /* "" when none */
    const char* font_name;  /* "" when none */
    uint16_t font_size;     /* points, 0 when none */
    uint32_t item_count;
    const lmplat_dialog_item* items;
} lmplat_dialog_resource;

/* The table of one module. Strings are sorted by id, ids are unique. */
typedef struct lmplat_resource_table {
    uint32_t version; /* LMPLAT_RESOURCES_VERSION */
    uint32_t string_count;
    const lmplat_string_resource* strings;
    uint32_t dialog_count;
    const lmplat_dialog_resource* dialogs;
} lmplat_resource_table;

/* The module's table, or null (no table, or not this module's own; always
 * null on Windows). A null module means the program itself. */
PLAT_API const lmplat_resource_table* plat_resource_table(plat_module module);

/* The dialog template `name` of the module (compared without regard to case,
 * as Win32 does; a value below 65536 is a numeric name), or null. Always null
 * on Windows, where DialogBoxParamA reads the real resources. */
PLAT_API const lmplat_dialog_resource* plat_find_dialog(plat_module module, const char* name);

#ifdef __cplusplus
}
#endif

#endif
