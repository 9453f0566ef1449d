// Colour files imported as charts: the colours of a CIO colour file that have device values,
// and the colour lines of a CSV colour file with their book names.
#include "cdb_cofi.h"
#include "tcms_cgats.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

// The colour database's CIO reader; the colour's device values are those the file gives.
bool ReadCioFile(TLibrary &library, const char *fileName, std::vector<TCgatsColour> &colours)
{
    TColourFile file(&library);
    if (file.ReadCIO(fileName) != 0)
        return false;
    colours.clear();
    for (const TColourRecord &r : file.colours) {
        TCgatsColour c;
        c.name = r.name;
        c.process = r.entrance_process;
        c.values = r.values;
        colours.push_back(std::move(c));
    }
    return true;
}

// The colour database's CSV reader: the first column names the colour, the second its book.
bool ReadCsvFile(const char *fileName, std::vector<TCgatsCsvRecord> &records)
{
    std::vector<CDB_CSV_RECORD> read;
    if (cdb_read_csv(fileName, &read) != 0)
        return false;
    records.clear();
    for (CDB_CSV_RECORD &r : read)
        records.push_back({std::move(r.first), std::move(r.second), std::move(r.values)});
    return true;
}

// The number of inks of a process of the library's process factory, -1 when it has none.
int32_t ProcessInks(TLibrary &library, const char *process)
{
    TProcFac *factory = library.GetProcFac();
    TProc *proc = factory && process ? factory->GetProc(process) : nullptr;
    if (!proc)
        return -1;
    const int32_t inks = proc->GetNrOfInks();
    factory->ReleaseProc(proc);
    return inks;
}

TCgatsColourFileReaders g_readers{ReadCioFile, ReadCsvFile, ProcessInks};

const char kNoDeviceValues[] =
    "This file cannot be used for importing exceptions. Please use a file that contains device coordinates.";

void Message(char *message, const char *text)
{
    if (message)
        std::snprintf(message, TCMS_CGATS_MESSAGE_SIZE, "%s", text);
}

void ExportError(char *message, const TCgats &c)
{
    if (message)
        std::snprintf(message, TCMS_CGATS_MESSAGE_SIZE, "CGATS Export error: %s", c.GetErrorMessage());
}

// A chart of named samples whose device values are padded with zeros (or cut) to `channels`.
std::unique_ptr<TCgats> Build(const std::vector<std::string> &names, std::vector<std::vector<double>> values,
                              int channels)
{
    std::vector<const char *> pn;
    std::vector<const double *> pv;
    for (auto &v : values)
        v.resize(size_t(std::max(channels, 1)), 0.0);
    for (size_t i = 0; i < names.size(); ++i) {
        pn.push_back(names[i].c_str());
        pv.push_back(values[i].data());
    }
    auto c = std::make_unique<TCgats>();
    c->BuildChart(100, 0, int(names.size()), pn.data(), channels, pv.data(), nullptr, nullptr, nullptr, 0, nullptr, 0,
                  0, 0);
    return c;
}

} // namespace

TCgatsColourFileReaders TCMS_CgatsSetColourFileReaders(const TCgatsColourFileReaders &readers)
{
    TCgatsColourFileReaders old = g_readers;
    g_readers = readers;
    return old;
}

TCgats *TCMSLibrary::TCMS_CgatsNewFromCioFile(std::shared_ptr<TCMSLibrary> library, const char *fileName, char *message)
{
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    if (!lib)
        return nullptr;
    std::vector<TCgatsColour> colours;
    if (!g_readers.readCio || !fileName || !g_readers.readCio(*lib, fileName, colours)) {
        Message(message, "Error reading cio file");
        return nullptr;
    }
    return TCMS_CgatsNewFromColourFile(std::move(library), std::move(colours), message);
}

TCgats *TCMSLibrary::TCMS_CgatsNewFromColourFile(std::shared_ptr<TCMSLibrary> library,
                                                 std::vector<TCgatsColour> colours, char *message)
{
    TLibraryRef lib = library ? library->GetLibrary() : nullptr;
    if (!lib)
        return nullptr;
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;
    int channels = 0;
    for (const TCgatsColour &c : colours) {
        const char *p = c.process.c_str();
        if (strcasecmp(p, "spec") == 0 || strcasecmp(p, "lab") == 0 || strcasecmp(p, "calibrator") == 0)
            continue;
        int inks = g_readers.processInks ? g_readers.processInks(*lib, p) : -1;
        if (inks < 0)
            continue;
        // The first k device values of the colour, k the inks of its process; values the colour
        // does not have are zero.
        std::vector<double> v(c.values.begin(), c.values.begin() + std::min<size_t>(size_t(inks), c.values.size()));
        v.resize(size_t(inks), 0.0);
        names.push_back(c.name);
        values.push_back(std::move(v));
        channels = std::max(channels, inks);
    }
    if (names.empty()) {
        Message(message, kNoDeviceValues);
        return nullptr;
    }
    std::unique_ptr<TCgats> chart = Build(names, std::move(values), channels);
    if (chart->GetError() != 0) {
        ExportError(message, *chart);
        return nullptr;
    }
    return chart.release();
}

TCgats *TCMS_CgatsNewFromCsvFile(const char *fileName, char *message)
{
    std::vector<TCgatsCsvRecord> records;
    if (!g_readers.readCsv || !fileName || !g_readers.readCsv(fileName, records)) {
        Message(message, "Error reading CSV file.");
        return nullptr;
    }
    if (records.empty()) {
        Message(message, "The CSV file contains no colors.");
        return nullptr;
    }
    return TCMS_CgatsNewFromCsvRecords(records, message);
}

TCgats *TCMS_CgatsNewFromCsvRecords(const std::vector<TCgatsCsvRecord> &records, char *message)
{
    if (records.empty())
        return nullptr;
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;
    bool books = false;
    for (const TCgatsCsvRecord &r : records) {
        names.push_back(r.name);
        values.push_back(r.values);
        books = books || !r.book.empty();
    }
    // Every record gives as many channels as the first; shorter records are filled with zeros.
    std::unique_ptr<TCgats> chart = Build(names, std::move(values), int(records[0].values.size()));
    if (chart->GetError() != 0) {
        ExportError(message, *chart);
        return nullptr;
    }
    if (books) {
        std::vector<const char *> texts;
        for (const TCgatsCsvRecord &r : records)
            texts.push_back(r.book.c_str());
        if (chart->SetInkBooks(0, texts.data()) != 0) {
            Message(message, kNoDeviceValues);
            return nullptr;
        }
    }
    return chart.release();
}
