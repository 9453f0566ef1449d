// Shared ground of the PDF producer's benchmarks: documents written at run time by Ghostscript's
// pdfwrite from a PostScript recipe, the producer's environment (the test colour database and an
// empty PDF library data folder), a run of ODLP_TPDF into the null consumer, and MuPDF running
// the same pages into its bounding-box device.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

// A path in the temporary folder, unique to this process.
std::string PdfBenchTempPath(const char* name);

// The PDF that Ghostscript's pdfwrite makes of the PostScript text (written to a file of name
// stem); removed at the exit. "" when Ghostscript is missing or failed.
std::string PdfBenchMakeDocument(const char* stem, const std::string& postscript);

// Runs the PDF producer over the document into the null consumer once per iteration, with the
// Controller's messages on the standard output silenced. Skips with an error when the colour
// database or the document is missing. The null consumer refuses images, so none is decoded;
// with imageBytes above 0 the consumer accepts every image and takes its rows, which must come
// to imageBytes bytes a run.
void PdfBenchRunProducer(benchmark::State& state, const std::string& pdf, int pages, int64_t imageBytes = 0);

// Opens the document with MuPDF once per iteration and runs every page into a bounding-box device.
// With decodeImages, every image the page draws is also decoded to a pixmap (MuPDF decodes images
// only when a device asks for their pixels, which the bounding-box device does not).
void PdfBenchRunMuPDF(benchmark::State& state, const std::string& pdf, int pages, bool decodeImages);
