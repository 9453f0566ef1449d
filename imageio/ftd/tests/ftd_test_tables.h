// Magic tables of the common image formats, as the image modules will bring them, written for
// the tests and the benchmark.
#pragma once

#include <ftd/ftd_magic.h>

namespace ftdtest {

// The tables the image modules will bring, written here as the tests' own.
const char* const kTiffII[] = {"[0]=73", "[1]=73", "[2]=42", "[3]=0", "ftd_plugin=TIFF_TFTD", "FileFormat=TIFF", "FillLevel=FileType", nullptr};
const char* const kTiffMM[] = {"[0]=77", "[1]=77", "[2]=0", "[3]=42", "ftd_plugin=TIFF_TFTD", "FileFormat=TIFF", "FillLevel=FileType", nullptr};
const char* const* const kTiff[] = {kTiffII, kTiffMM, nullptr};
const char* const kJfifRow[] = {"[0]=255", "[1]=216", "[2]=255", "FileFormat=JFIF", "FillLevel=FileType", nullptr};
const char* const* const kJfif[] = {kJfifRow, nullptr};
const char* const kPngRow[] = {"[0]=0x89", "[1]=80", "[2]=78", "[3]=71", "FileFormat=PNG", "FillLevel=FileType", nullptr};
const char* const* const kPng[] = {kPngRow, nullptr};
const char* const kPdfRow[] = {"[0]=37", "[1]=80", "[2]=68", "[3]=70", "[4]=45", "FileFormat=PDF", "FillLevel=FileType", nullptr};
const char* const* const kPdf[] = {kPdfRow, nullptr};
const char* const kEpsRow[] = {"[0]=37", "[1]=33", "?0=EPSF", "FileFormat=EPS", "FillLevel=FileType", nullptr};
const char* const kPsRow[] = {"[0]=37", "[1]=33", "?0=PS-Adobe", "FileFormat=PS", "FillLevel=FileType", nullptr};
const char* const kDosEpsRow[] = {"[0]=0xC5", "[1]=0xD0", "[2]=0xD3", "[3]=0xC6", "FileFormat=EPS", "FillLevel=FileType", nullptr};
const char* const* const kEps[] = {kEpsRow, kPsRow, kDosEpsRow, nullptr};
const char* const kPsdRow[] = {"[0]=56", "[1]=66", "[2]=80", "[3]=83", "[4]=0", "[5]=1", "FileFormat=PSD", "FillLevel=FileType", nullptr};
const char* const* const kPsd[] = {kPsdRow, nullptr};

inline FTD_TMagicTable Tiff() { return kTiff; }
inline FTD_TMagicTable Jfif() { return kJfif; }
inline FTD_TMagicTable Png() { return kPng; }
inline FTD_TMagicTable Pdf() { return kPdf; }
inline FTD_TMagicTable Eps() { return kEps; }
inline FTD_TMagicTable Psd() { return kPsd; }

inline void RegisterImageTables() {
  for (auto [name, f] : std::initializer_list<std::pair<const char*, FTD_TMagicTableFunction>>{
           {"TIFF", Tiff}, {"JFIF", Jfif}, {"PNG", Png}, {"PDF", Pdf}, {"EPS", Eps}, {"PSD", Psd}})
    FTD_TMagic::RegisterMagic(QX_TString(name), f);
}

}  // namespace ftdtest
