// Cairo's side of the renderer benchmarks: one A8 surface per separation of a page, scaled to
// user space, cleared before each pass and flushed after it.
#pragma once

#include <cairo.h>

#include <vector>

struct BenchCairoPlanes {
  std::vector<cairo_surface_t*> surfaces;
  std::vector<cairo_t*> contexts;
  BenchCairoPlanes(int count, int width, int height, double scale, cairo_antialias_t antialias) {
    for (int i = 0; i < count; ++i) {
      surfaces.push_back(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
      cairo_t* cr = cairo_create(surfaces.back());
      cairo_set_antialias(cr, antialias);
      cairo_scale(cr, scale, scale);
      contexts.push_back(cr);
    }
  }
  ~BenchCairoPlanes() {
    for (cairo_t* cr : contexts) cairo_destroy(cr);
    for (cairo_surface_t* s : surfaces) cairo_surface_destroy(s);
  }
  BenchCairoPlanes(const BenchCairoPlanes&) = delete;
  BenchCairoPlanes& operator=(const BenchCairoPlanes&) = delete;
  void Clear() {
    for (cairo_t* cr : contexts) {
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
  void Flush() {
    for (cairo_surface_t* s : surfaces) cairo_surface_flush(s);
  }
};
