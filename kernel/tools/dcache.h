// Display caches of objects: which object holds which cache (bitmap objects, CT images,
// references and placed files hold a display cache of four levels, compositing/visu.h; cached
// groups their window buffers; vignettes a cache of their ramps), clearing them by level when
// what they show is stale, their memory in the objects' size, and the kernel messages that make
// them stale (112, 119, 198, 219).
//
// Level argument of the clear operations: 0-3 that level, -1 every level, -2 and below the
// cache freed. Single-threaded (the rendering thread).
#pragma once

#include <cstddef>

struct OBJ;
struct KREC_RELEASED;
struct ATTR;
struct VIG;
struct DCACHE;

// The object's display cache, made on first use (null for a null object), and without making
// one.
DCACHE* DCACHE_for(OBJ* object);
DCACHE* DCACHE_of(OBJ* object);
// Installs the classes' clear-cache operations, wraps their size operations, registers the
// message handlers. Once.
void DCACHE_install();
inline void DCACHE_install_class_ops() { DCACHE_install(); }

void OBJ_clear_display_cache(OBJ* object, int level);
void OBJ_clear_attribute_caches(OBJ* object, int level);
void ATTR_clear_caches(ATTR* attribute, int level);
void VIG_clear_cache(VIG* vignette, int level);
void OBJ_clear_own_cache(OBJ* object, int level);

// The class operations.
void DCACHE_clear_own(OBJ* object, int level);
void XLIB_clear_cache(OBJ* object, int level);
void COMBICT_clear_cache(OBJ* object, int level);
void CTOBJ_clear_cache(OBJ* object, int level);
void DOC_clear_cache(OBJ* object, int level);
void CONTENT_clear_cache(OBJ* object, int level);

// The message handlers.
void DCACHE_on_clear_all(void* object);
void DCACHE_on_free(void* object);
void DCACHE_on_record_released(void* record);
// Its batch form (KREC_add_release_listener).
void DCACHE_on_records_released(const KREC_RELEASED* records, std::size_t count);
void DCACHE_on_separations_changed(void* unused);

// The number of live display caches (tests and diagnostics).
int DCACHE_count();
