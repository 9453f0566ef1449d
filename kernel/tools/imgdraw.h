// The renderer's drawing of image-like objects through their display caches: bitmap objects,
// placed CT images and the display images of placed files are made into device buffers by the
// display-cache drawing (compositing/dcaprocessor.h) and painted through the current
// compositor with DCA_paint. This unit connects the two: it fills the renderer's image hooks
// (objrender.h) and tells the display-cache drawing about the pass under way (window fill,
// selection pass, multi-ink output, output quality, the multi-ink context, the paint's opacity
// and blend mode). Installed at kernel start by the display caches' start step.
#pragma once

struct OBJ;
struct ATTR;
struct DCACHE;
struct LWQ_TMatrix;

// Also the separations display of placed kernel documents: their contents rendered through the
// blend composer into an image of their inks' separations (XLIB_set_render_hook).
//
// Installs the hooks; a second call installs them again (the tables are plain copies).
void RENDER_install_image_drawing();
// The image hook: the object under the transform through its display cache; 1 when drawn. A
// CT object draws its definition, a reference its placed file (one buffer of the placed file's
// own cache shifted to every placement of the display transform's linear part, when that
// applies), a bitmap object itself (its own matrix is part of its box and its buffers, so the
// transform is not applied again).
int RENDER_draw_image(OBJ* object, ATTR* attribute, const LWQ_TMatrix* transform, DCACHE* cache);

struct ICT_Image;
// The separations display of a placed document (a loaded placed file): its contents rendered in
// separation mode 0 at 72 pixels per inch over its box into an image of one plane per distinct
// separation of its inks and an alpha plane; the placed file keeps the first ink of each
// separation as its distinct-ink list. When an ink of the file differs from the document ink it
// stands for, the document ink takes the file's definition for the render (and inks without a
// document counterpart are registered meanwhile); everything is put back on every path. 1 made.
int XLIB_render_separations(OBJ* xlib, ICT_Image** image, int* height, int* width, int* planes, int* bits, int* alpha);

struct SGL;
// The composed image of a CT object and a display list (the renderer's full-window mode 2): the
// object's device rectangle in the window rendered, like the output, into planes of the current
// separations, first the CT, then the display list over it clipped to the CT's frame, as a new internal CT definition
// of the separations' inks with the coverage as alpha, one pixel a device pixel; *placement is the transform that draws
// it back onto those pixels under the current device transform. Null (nothing composed) outside multi-ink output, for
// an object outside the window or on a failure.
OBJ* CT_compose_display_list(OBJ* ct_object, ATTR* attribute, SGL* list, LWQ_TMatrix* placement);
