// Acquisition of Creo scanner EPS files: the factory, the producers, and the row and tile
// decompressors that assemble image lines from the tiles of the current row of tiles.
#include <eps/eps_creo.h>
#include <eps/eps_inkpreview.h>

#include <acquire/acq_types.h>
#include <ioglue/iog_classes.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

#include <odl/decoders.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tlist.h>

#include <algorithm>
#include <cstring>
#include <new>

// Produces image lines from tiled Creo EPS files. The factory states which layouts it can deliver,
// and PixelData picks the producer whose FillLine fits the layout in the tiles and the one
// requested. The producer's constructor checks the ticket, reads the tile table and opens the
// first row of tiles: one row decompressor per plane, holding one tile decompressor per tile in
// use. GetNext then pulls one line at a time down that chain and opens the next row of tiles when
// the current one is used up. Decoding runs only forwards, so going back means Restart.
QX_IMPLEMENT_CLASS(EPS_CREO_TFactory, ACQ_TFactory, &EPS_CREO_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(EPS_CREO_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_CREO_TPixelDataTransfer_Pixel, EPS_CREO_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_CREO_TPixelDataTransfer_Plane, EPS_CREO_TPixelDataTransfer, nullptr)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
constexpr std::size_t kMinWindow = 1048576;      // a tile's file window starts at 1 MiB
constexpr std::size_t kOutputSize = 0x50000;     // decoded bytes per round
// Each transition takes four bytes, so this is 327680 bytes, the same as kOutputSize; together
// they are the 640 KiB a coded tile holds.
constexpr std::size_t kTransitions = 81920;      // transitions per round
constexpr std::size_t kTableBytesPerTile = 150;  // the tile table's window per entry
// The most tiles a producer reads a table for: planes x tile rows x tile columns.
constexpr std::uint64_t kMaxTiles = 1u << 20;
// The widest tile line accepted (bytes).
constexpr std::size_t kMaxTileLine = std::size_t{1} << 24;
// The most tiles open at once (planes x tiles of a row): each holds a window of the file and,
// when coded, decoding buffers of 640 KiB, so a file cannot make a producer take gigabytes.
constexpr std::uint64_t kMaxOpenTiles = 512;

const QX_TAny* Find(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString(key)) : nullptr;
}
QX_TInt64 IntOr(const IOB_TImageTicket& t, const char* key, QX_TInt64 fallback) {
  const QX_TAny* v = Find(t, key);
  return v ? ACQ_IntegerOf(*v) : fallback;
}
// A missing entry and one of another type both give an empty text, which for "Compression" means
// uncoded tiles.
std::string TextOf(const IOB_TImageTicket& t, const char* key) {
  const QX_TAny* v = Find(t, key);
  const QX_TString* s = v ? static_cast<const QX_TString*>(v->DynamicCast("QX_TString")) : nullptr;
  return s ? std::string(s->ToUTF8()) : std::string();
}

// Walks the array by its own bounds rather than from 0; a missing or differently typed entry gives
// an empty list.
QX_TList ListOf(const IOB_TImageTicket& t, const char* key) {
  QX_TList list;
  const QX_TAny* v = Find(t, key);
  const QX_TArray* a = v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
  if (a)
    for (int i = a->GetLowerBound(); i <= a->GetUpperBound(); ++i) list.Append((*a)[i]);
  return list;
}

// Decoder messages go to the kernel log.
struct LogControl : odl::Control {
  // Messages do not stop the decoding; failures are found through the decoders' IsFailed
  // functions.
  void Message(const char* sender, const char*, int, int severity, const char* id, const char* text) override {
    LWQ_Trace(kMask, 16, "Creo decoder %s %d %s: %s\n", sender ? sender : "", severity, id ? id : "", text ? text : "");
  }
};

std::uint64_t FileSize(std::ifstream& in) {
  // A read that has hit the end leaves the stream in a failed state, in which seeking does
  // nothing, hence the clear first.
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff n = in.tellg();
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// Reads `count` bytes at `offset` (fewer at the end of the file).
std::vector<std::uint8_t> ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> v(count);
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(count));
  // The vector shrinks to what was really read, so its size is the valid length and an unreadable
  // offset gives an empty one.
  v.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return v;
}

}  // namespace

// ---- Factory ----------------------------------------------------------------------------------

// The registry's factory: one of an empty ticket, which offers nothing and refuses every request.
EPS_CREO_TFactory::EPS_CREO_TFactory() = default;

EPS_CREO_TFactory::EPS_CREO_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TFactory::EPS_CREO_TFactory(This = %p)\n", static_cast<void*>(this));
  pixeldataflags.number = 1;
  pixeldataflags.names.Append(QX_TAny(QX_TString()));
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  if (IntOr(ticket, "EPS.Interleave", 2) == 1) {
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  } else {
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
    // Merging planes into pixels moves whole bytes, so the pixel layout is offered only for 8-bit
    // samples here.
    if (IntOr(ticket, "BitsPerPlane", 1) == 8)
      pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
  }
}

ACQ_TFactory* EPS_CREO_TFactory::Creator(const IOB_TImageTicket& ticket) { return new EPS_CREO_TFactory(ticket); }

bool EPS_CREO_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_CREO_TFactory\n");
  ACQ_RegisterFactory(QX_TString("EPS_CREO_TFactory"), &EPS_CREO_TFactory::Creator);
  return true;
}

ACQ_TPixelDataTransfer* EPS_CREO_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TFactory::PixelData(This = %p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  const QX_TInt64 f = IntOr(ticket, "EPS.Interleave", 2), p = IntOr(ticket, "NrPlanes", 1);
  const QX_TInt32 r = request.interleaving;
  // f is the layout in the tiles, r the requested one and p the number of planes. With p = 4 and f
  // = 2, r = 2 copies lines straight through the base producer, while r = 1 goes to the merging
  // _Pixel producer. A single plane needs no rearranging, whatever the layouts.
  if (f == 3 && p > 1) return new EPS_CREO_TPixelDataTransfer_Plane(this, r);
  if (p == 1 || (r == 1 && f == 1) || (r == 2 && f == 2)) return new EPS_CREO_TPixelDataTransfer(this, r);
  return new EPS_CREO_TPixelDataTransfer_Pixel(this, r);
}

// ---- Tile decompressor --------------------------------------------------------------------------

EPS_CREO_TDataDecomp::EPS_CREO_TDataDecomp(odl::Control* controller, const IOB_TImageTicket& t, std::uint64_t at,
                                           std::uint64_t length)
    : file(t.File.GetLocalName().ToUTF8(), std::ios::binary), offset(at), remaining(length) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TDataDecomp::EPS_CREO_TDataDecomp(This = %p, Tile offset = %d, Tile size = %d)\n",
            static_cast<void*>(this), static_cast<int>(at), static_cast<int>(length));
  if (!file) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image file cannot be opened.")));
  const std::uint64_t size = FileSize(file);
  const std::uint64_t bits = static_cast<std::uint64_t>(IntOr(t, "BitsPerPlane", 1));
  const std::uint64_t width = static_cast<std::uint64_t>(std::max<QX_TInt64>(IntOr(t, "Tiles.NrColumns", 0), 0));
  // Rounded up to whole bytes: 1 bit by 1001 columns gives 126.
  lineLength = static_cast<std::size_t>((bits * width + 7) / 8);
  // A line length of 0 would later be a divisor in Reallocate.
  if (lineLength == 0 || lineLength > kMaxTileLine) IOG_RAISE(EPS_EAcqInvalidNumberOfTiles());
  // Doubling goes on until the window holds more than five lines: 300000 bytes a line needs
  // 1500000, so 1 MiB grows to 2 MiB. Reallocate moves the window once fewer than three lines are
  // unread.
  windowSize = kMinWindow;
  while (5 * lineLength >= windowSize) windowSize *= 2;
  // The unsigned differences below need offset < size; otherwise they would wrap to huge counts.
  if (offset >= size) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("A tile starts after the end of the file.")));
  if (remaining == 0) {
    // A tile without a length in the table: a header line gives it, the data begin after the
    // first blank that follows that line.
    const std::vector<std::uint8_t> head =
        ReadAt(file, offset, static_cast<std::size_t>(std::min<std::uint64_t>(windowSize, size - offset)));
    if (head.empty()) IOG_RAISE(EPS_EAcqInvalidData());
    EPS_TBuffer b(head.data(), static_cast<std::uint32_t>(head.size()), 0);
    const std::string line = b.ReadLine();
    // The length is the second token of the header line; a missing or unreadable one reads as 0
    // and is refused below.
    const std::int32_t n = EPS_ParseIntToken(line, 1);
    std::size_t i = b.Position();
    while (i < head.size() && head[i] != ' ') ++i;
    if (n <= 0 || i >= head.size()) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("A tile has no length.")));
    offset += i + 1;
    remaining = static_cast<std::uint64_t>(n);
  }
  // Damage: a tile running past the end of the file is read up to there.
  if (offset >= size) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("A tile starts after the end of the file.")));
  remaining = std::min<std::uint64_t>(remaining, size - offset);
  // Without this cap the window would run past the tile, and an uncoded tile would hand out the
  // bytes that follow it as lines.
  if (windowSize > remaining) windowSize = static_cast<std::size_t>(remaining);
  compression = TextOf(t, "Compression");
  // A constructor that fails runs no destructor: the decoders made so far are freed here.
  try {
    // Uncoded tiles get no decoders; a null ccitt is how Reallocate tells the two kinds apart.
    if (!compression.empty()) InitDecoders(controller, t, bits, width);
    MapWindow();
  } catch (...) {
    if (ccitt) odl::CCITTD_Free(ccitt);
    if (trans) odl::TRANSD_Free(trans);
    ccitt = nullptr;
    trans = nullptr;
    throw;
  }
}

void EPS_CREO_TDataDecomp::InitDecoders(odl::Control* controller, const IOB_TImageTicket& t, std::uint64_t bits,
                                        std::uint64_t width) {
  // Decoding has two stages: the CCITT decoder turns the code into colour transitions, and this
  // object paints them as bits. If a later step here raises, the constructor's catch frees what
  // has been made.
  trans = odl::TRANSD_New(controller);
  if (!trans) IOG_RAISE(EPS_EAcqCannotInitializeTransObject());
  // White runs as 0 bits unless the data are to be inverted.
  odl::TRANSD_SetStartColour1(trans, Find(t, "EPS.Inverted") == nullptr);
  const std::int32_t height = static_cast<std::int32_t>(IntOr(t, "Tiles.NrRows", 0));
  // k selects the coding: 0 for CCITT_Group3, -1 for CCITT_Group4_T6, and for CCITT_Group3_T4 the
  // ticket's value or, without one, the tile height. Other compression names are refused.
  int k = 0;
  if (compression == "CCITT_Group3") {
    LWQ_Trace(kMask, 16, "  **** Compress: CCITT_G3\n");
    k = 0;
  } else if (compression == "CCITT_Group4_T6") {
    LWQ_Trace(kMask, 16, "  **** Compress: CCITT_G4T6\n");
    k = -1;
  } else if (compression == "CCITT_Group3_T4") {
    k = static_cast<int>(IntOr(t, "EPS.CCITT.K", height));
    LWQ_Trace(kMask, 16, "  **** Compress: CCITT_G3T4\n");
    LWQ_Trace(kMask, 16, "  ******* K        : %d\n", k);
  } else {
    IOG_RAISE(EPS_EAcqCannotInitializeCCITTObject());
  }
  // Tested before the width is converted to long. CCITT coding knows only black and white, so bits
  // must be 1.
  if (width > static_cast<std::uint64_t>(odl::CCITTD_MAX_COLUMNS) || bits != 1)
    IOG_RAISE(EPS_EAcqCannotInitializeCCITTObject());
  ccitt = odl::CCITTD_New(k, static_cast<long>(width), controller);
  if (!ccitt) IOG_RAISE(EPS_EAcqCannotInitializeCCITTObject());
  if (compression == "CCITT_Group3") odl::CCITTD_SetByteAlign(ccitt, true);
  odl::CCITTD_WriteOptRows(ccitt, height);
  const bool eol = Find(t, "EPS.CCITT.Eol") != nullptr;
  if (eol) odl::CCITTD_SetEndOfLine(ccitt, true);
  LWQ_Trace(kMask, 16, "  ******* EBA      : %d\n", Find(t, "EPS.CCITT.Eba") ? 1 : 0);
  LWQ_Trace(kMask, 16, "  ******* EOB      : %d\n", Find(t, "EPS.CCITT.Eob") ? 1 : 0);
  LWQ_Trace(kMask, 16, "  ******* Line size: %d\n", static_cast<int>(lineLength));
  LWQ_Trace(kMask, 16, "  ******* EOL      : %d\n", eol ? 1 : 0);
  // True when the first window already takes in the whole tile; otherwise Reallocate announces the
  // last input when its window reaches the tile's end.
  if (windowSize >= remaining) odl::CCITTD_SetLastInput(ccitt, true);
  output.resize(kOutputSize);
  transitions.resize(kTransitions);
}

EPS_CREO_TDataDecomp::~EPS_CREO_TDataDecomp() {
  if (ccitt) odl::CCITTD_Free(ccitt);
  if (trans) odl::TRANSD_Free(trans);
}

void EPS_CREO_TDataDecomp::MapWindow() {
  window = ReadAt(file, offset, windowSize);
  readPos = 0;
}

// Called by NextLine when the lines made so far have been handed out, so both the window and the
// output may be overwritten. It makes at least one new line or raises.
void EPS_CREO_TDataDecomp::Reallocate() {
  const std::size_t consumedBytes = readPos;
  // The window moves on when it is not the whole rest of the tile and fewer than three lines of
  // source remain unread in it.
  if (window.size() < remaining && window.size() - consumedBytes < 3 * lineLength) {
    // Example for a large uncoded tile with 1000-byte lines: a 1 MiB window gave 1048 lines and
    // 576 bytes remain. The new window starts 1048000 bytes further on, so the cut line is read
    // again from its first byte.
    offset += consumedBytes;
    remaining -= consumedBytes;
    LWQ_Trace(kMask, 16, "EPS_CREO_TDataDecomp::Reallocate source buffer from %d)\n", static_cast<int>(offset));
    // From here on the window holds the whole rest of the tile, so the test above stays false and
    // the window moves no more.
    if (windowSize >= remaining) {
      windowSize = static_cast<std::size_t>(remaining);
      if (ccitt) odl::CCITTD_SetLastInput(ccitt, true);
    }
    MapWindow();
  }
  std::size_t n = 0;
  if (!ccitt) {
    nextLine = window.data() + readPos;
    n = (window.size() - readPos) / lineLength;
    readPos += n * lineLength;
  } else {
    nextLine = output.data();
    readPos +=
        static_cast<std::size_t>(DecodeCCITTToBin(window.data() + readPos, static_cast<long>(window.size() - readPos),
                                                  output.data(), static_cast<long>(output.size())));
    // With 327680 bytes decoded and 1000-byte lines, 327 lines are ready and 680 bytes wait for
    // the next round.
    n = outputFill / lineLength;
    unfinished = outputFill - n * lineLength;
  }
  // A tile with fewer lines than are asked of it ends here, as no whole line can be had from what
  // is left.
  if (n == 0) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("A tile gives no further line.")));
  madeAvailable += n;
}

// Fills destination as far as the data allow and returns the number of source bytes used, by which
// the caller moves readPos. Transitions not yet painted stay in the member buffer between calls.
long EPS_CREO_TDataDecomp::DecodeCCITTToBin(const std::uint8_t* source, long length, std::uint8_t* destination,
                                            long size) {
  LWQ_Trace(kMask, 64, "    Decode CCITT to Bin (SrcSize = %d, DestSize = %d)\n", static_cast<int>(length),
            static_cast<int>(size));
  // Once the painting stage has finished no further bits can come, so a request for more lines
  // means the tile holds too few.
  if (odl::TRANSD_IsFinished(trans)) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("A tile's data have ended.")));
  // The unfinished line of the last round moves to the start.
  if (unfinished && outputFill >= unfinished)
    std::memmove(destination, destination + (outputFill - unfinished), unfinished);
  outputFill = unfinished;
  unfinished = 0;
  long used = 0;
  long wrote = 0;
  do {
    // After the code has ended the loop can still run, as transitions left in the buffer have to
    // be painted.
    if (!odl::CCITTD_IsFinished(ccitt)) {
      const long got = odl::CCITTD_Decode(ccitt, source + used, length - used, transitions.data() + transFill,
                                          static_cast<long>(transitions.size() - transFill));
      if (odl::CCITTD_IsFailed(ccitt))
        IOG_RAISE(EPS_EAcqErrorInCompressLibrary(QX_TString("Error in CCITT decode modul.")));
      // The library's counts are clamped to the space given, so source + used and transFill stay
      // inside their buffers whatever it reports.
      used += std::clamp(odl::CCITTD_Consumed(ccitt), 0L, length - used);
      transFill += static_cast<std::size_t>(std::clamp(got, 0L, static_cast<long>(transitions.size() - transFill)));
    }
    // Tells the painting stage, before its call, that the transitions it now gets are the last.
    if (odl::CCITTD_IsFinished(ccitt)) odl::TRANSD_SetLastInput(trans, true);
    wrote = odl::TRANSD_Decode(trans, transitions.data(), static_cast<long>(transFill), destination + outputFill,
                               size - static_cast<long>(outputFill));
    if (odl::TRANSD_IsFailed(trans))
      IOG_RAISE(EPS_EAcqErrorInCompressLibrary(QX_TString("Error in TRANS decode modul.")));
    wrote = std::clamp(wrote, 0L, size - static_cast<long>(outputFill));
    outputFill += static_cast<std::size_t>(wrote);
    // The transitions not consumed move to the start for the next round.
    const std::size_t took =
        static_cast<std::size_t>(std::clamp(odl::TRANSD_Consumed(trans), 0L, static_cast<long>(transFill)));
    std::memmove(transitions.data(), transitions.data() + took, (transFill - took) * sizeof(std::uint32_t));
    transFill -= took;
    if (odl::TRANSD_IsFinished(trans)) break;
  } while (static_cast<long>(outputFill) < size && wrote > 0);
  // The loop ends with the output full, the painting finished or a pass that wrote nothing;
  // without the last test a stalled decoder would loop for ever.
  return used;
}

// The pointer lies in the window or the output buffer and holds good only until the next refill,
// so the line has to be copied before the next call.
const std::uint8_t* EPS_CREO_TDataDecomp::NextLine() {
  if (consumed == madeAvailable) Reallocate();
  if (consumed == madeAvailable) IOG_RAISE(EPS_EAcqInvalidData());
  const std::uint8_t* line = nextLine;
  nextLine += lineLength;
  ++consumed;
  return line;
}

// ---- Row decompressor ---------------------------------------------------------------------------

EPS_CREO_TRowDecomp::EPS_CREO_TRowDecomp(odl::Control* controller, const IOB_TImageTicket& t,
                                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& table,
                                         std::int32_t tileRow) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TRowDecomp::EPS_CREO_TRowDecomp(This = %p, Row = %d)\n", static_cast<void*>(this),
            tileRow);
  bits = static_cast<std::uint32_t>(IntOr(t, "BitsPerPlane", 1));
  columns = t.NrColumns;
  tileWidth = static_cast<std::uint32_t>(IntOr(t, "Tiles.NrColumns", 0));
  tiles = static_cast<std::uint32_t>(IntOr(t, "Tiles.NrHTiles", 0));
  // Bytes of the image line, not of the tiles, which may together be wider; GetLine uses it to cut
  // the last tile.
  lineBytes = (static_cast<std::size_t>(bits) * columns + 7) / 8;
  // Only the tiles that reach into the image width are read.
  const std::uint32_t used = std::min<std::uint32_t>(tiles, (columns + tileWidth - 1) / tileWidth);
  // With 2500 columns and 1000-column tiles, used is 3 even if the grid has 4. tileWidth must not
  // be 0, which the producer's constructor has checked.
  for (std::uint32_t i = 0; i < used; ++i) {
    // The step per row is the full grid width, not used: in a grid of 4, tile 1 of tile row 2 is
    // entry 9.
    const auto& entry = table[static_cast<std::size_t>(tileRow) * tiles + i];
    decomps.push_back(std::make_unique<EPS_CREO_TDataDecomp>(controller, t, entry.first, entry.second));
  }
}

EPS_CREO_TRowDecomp::~EPS_CREO_TRowDecomp() {
  LWQ_Trace(kMask, 4, "EPS_CREO_TRowDecomp::~EPS_CREO_TRowDecomp(This = %p)\n", static_cast<void*>(this));
}

// Sets the tiles' lines side by side: at 8 bits, 2500 columns from 1000-column tiles are copied as
// 1000, 1000 and 500 bytes. A call moves each open tile on by one line, so lines come strictly in
// order.
void EPS_CREO_TRowDecomp::GetLine(std::uint8_t* destination) {
  std::size_t left = lineBytes;
  for (const auto& tile : decomps) {
    const std::uint8_t* line = tile->NextLine();
    const std::size_t n = std::min(tile->LineLength(), left);
    std::memcpy(destination, line, n);
    destination += n;
    left -= n;
  }
  ++lines;
}

// ---- Producers ----------------------------------------------------------------------------------

EPS_CREO_TPixelDataTransfer::EPS_CREO_TPixelDataTransfer(ACQ_TFactory* myfactory, QX_TInt32 interleave)
    : ACQ_TPixelDataTransfer(myfactory) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TPixelDataTransfer::EPS_CREO_TPixelDataTransfer(This = %p)\n",
            static_cast<void*>(this));
  try {
    const IOB_TImageTicket& t = myfactory->Ticket();
    for (const char* key :
         {"Tiled", "EPS.TileOffsets", "Tiles.NrRows", "Tiles.NrColumns", "Tiles.NrVTiles", "Tiles.NrHTiles"})
      if (!Find(t, key)) IOG_RAISE(EPS_EAcqWrongImageType());
    tileRows = static_cast<std::int32_t>(IntOr(t, "Tiles.NrVTiles", 0));
    tileColumns = static_cast<std::int32_t>(IntOr(t, "Tiles.NrHTiles", 0));
    tileHeight = static_cast<std::int32_t>(IntOr(t, "Tiles.NrRows", 0));
    const QX_TInt64 tileWidth = IntOr(t, "Tiles.NrColumns", 0), tableOffset = IntOr(t, "EPS.TileOffsets", 0);
    if (!Find(t, "BitsPerPlane")) IOG_RAISE(EPS_EAcqInvalidNumberOfBitsPerPlane());
    const QX_TInt64 b = IntOr(t, "BitsPerPlane", 1), n = IntOr(t, "NrPlanes", 1);
    if (b != 1 && b != 8) IOG_RAISE(EPS_EAcqInvalidNumberOfBitsPerPlane());
    if (n < 1 || n > 255 || t.NrRows == 0 || t.NrColumns == 0) IOG_RAISE(EPS_EAcqWrongImageType());
    bits = static_cast<std::uint32_t>(b);
    planes = static_cast<std::uint32_t>(n);
    // How pixel-interleaved samples of several planes lie in the tiles is not known: such files
    // are refused rather than read in part.
    if (planes > 1 && IntOr(t, "EPS.Interleave", 2) == 1)
      IOG_RAISE(EPS_EAcqWrongImageType(QX_TString("Pixel-interleaved tiles of several planes are not read.")));
    // The grid must cover the image, and its table must be of a size a file can hold: the
    // counts come from the file, and their product is formed in 64 bits.
    if (tileRows <= 0 || tileColumns <= 0 || tileHeight <= 0 || tileWidth <= 0 || tableOffset <= 0 ||
        static_cast<std::uint64_t>(tileRows) * static_cast<std::uint64_t>(tileHeight) < t.NrRows ||
        static_cast<std::uint64_t>(tileColumns) * static_cast<std::uint64_t>(tileWidth) < t.NrColumns ||
        std::uint64_t{planes} * static_cast<std::uint64_t>(tileRows) * static_cast<std::uint64_t>(tileColumns) >
            kMaxTiles ||
        std::uint64_t{planes} * std::min<std::uint64_t>(static_cast<std::uint64_t>(tileColumns),
                                                        (t.NrColumns + static_cast<std::uint64_t>(tileWidth) - 1) /
                                                            static_cast<std::uint64_t>(tileWidth)) >
            kMaxOpenTiles)
      IOG_RAISE(EPS_EAcqInvalidNumberOfTiles());
    lineBytes = (static_cast<std::size_t>(t.NrColumns) * bits + 7) / 8;
    datainfo.index = 0;
    datainfo.transfertype = ACQ_cLineByLine;
    datainfo.units = t.MeasurementUnits;
    imageinfo = std::make_unique<ACQ_TImageInfo>();
    imageinfo->rows = t.NrRows;
    imageinfo->columns = t.NrColumns;
    imageinfo->vrealsize = t.VRealSize;
    imageinfo->hrealsize = t.HRealSize;
    imageinfo->transfers = t.NrRows;
    imageinfo->rotation = t.Rotation;
    channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
    const QX_TInt32 il = interleave == ACQ_cPixelInterleaved ? ACQ_cPixelInterleaved : ACQ_cLineInterleaved;
    // Four planes of 8 bits count as 32 bits together in the pixel layout and as 8 in the line
    // layout.
    planeinfo =
        std::make_unique<ACQ_TPlaneInfo>(static_cast<QX_TUInt16>(planes), static_cast<QX_TUInt8>(bits),
                                         static_cast<QX_TUInt16>(il == ACQ_cPixelInterleaved ? planes * bits : bits),
                                         t.AlphaPlane, il, ACQ_cNoCompress, t.NrColumns, true);
    const QX_TInt32 full = bits == 8 ? 255 : 1;
    // For encoding 10, set as display RGB below, the two end values passed to the ink information
    // swap: 255 and 0 at 8 bits instead of 0 and 255.
    const bool rgb = t.ChannelEncoding == 10;
    inkinfo = std::make_unique<ACQ_TInkInfo>(static_cast<QX_TUInt16>(t.NrInks ? t.NrInks : 1),
                                             static_cast<QX_TUInt8>(bits), rgb ? full : 0, rgb ? 0 : full);
    if (rgb) inkinfo->SetDisplayRGB();
    if (t.ChannelEncoding == 11) inkinfo->SetProcessCMYK();
    // The ticket's ink names and kinds, when both lists hold one entry per ink.
    const QX_TList names = ListOf(t, "Ink.Names"), types = ListOf(t, "Ink.Types");
    if (names.GetCount() == inkinfo->Count() && types.GetCount() == inkinfo->Count())
      inkinfo->SetNamesAndTypes(names, types);
    // The display colours of the file's "%CreoSpotColor:" and custom-colour comments.
    if (Find(t, "Ink.Names") && Find(t, "Ink.Types") && Find(t, "EPS.InkPreviews")) {
      const QX_TAny* v = Find(t, "EPS.InkPreviews");
      const QX_TArray* a = static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray"));
      std::vector<std::string> previews;
      if (a)
        for (int i = a->GetLowerBound(); i <= a->GetUpperBound(); ++i) {
          const unsigned char* text = (*a)[i].GetUTF8Text();
          previews.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
      EPS_SetInkPreviews(previews, *inkinfo);
    }
    paletteinfo = std::make_unique<ACQ_TPaletteInfo>(static_cast<QX_TUInt16>(t.NrInks ? t.NrInks : 1), 0, false, true);
    nextregion = std::make_unique<ACQ_TRectangle>();
    nextregion->h = 1;
    nextregion->w = t.NrColumns;
    controller = std::make_unique<LogControl>();

    // The tile table: one line per tile, plane by plane, row by row, tile by tile, read from a
    // window of 150 bytes per tile (cut at the end of the file). Missing lines read as 0, 0.
    std::ifstream in(t.File.GetLocalName().ToUTF8(), std::ios::binary);
    if (!in) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image file cannot be opened.")));
    const std::uint64_t size = FileSize(in);
    const std::uint64_t perPlane = static_cast<std::uint64_t>(tileRows) * static_cast<std::uint64_t>(tileColumns);
    // For 4 planes of 10 by 3 tiles this is 120 entries and 18000 bytes. kMaxTiles keeps it below
    // 158 million, so the text's size fits the 32 bits EPS_TBuffer takes.
    const std::uint64_t want = perPlane * planes * kTableBytesPerTile;
    if (static_cast<std::uint64_t>(tableOffset) >= size)
      IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The tile table starts after the end of the file.")));
    const std::vector<std::uint8_t> text =
        ReadAt(in, static_cast<std::uint64_t>(tableOffset),
               static_cast<std::size_t>(std::min(want, size - static_cast<std::uint64_t>(tableOffset))));
    table.assign(planes, std::vector<std::pair<std::uint32_t, std::uint32_t>>(static_cast<std::size_t>(perPlane)));
    if (!text.empty()) {
      EPS_TBuffer buffer(text.data(), static_cast<std::uint32_t>(text.size()), 0);
      for (auto& plane : table)
        for (auto& entry : plane) {
          // Leaves only the current plane's loop; for each later plane the test breaks again at
          // once, so their entries stay 0, 0.
          if (buffer.Position() >= buffer.Size()) break;
          const std::string line = buffer.ReadLine();
          // A line such as "T 4096 500" gives offset 4096 and length 500; the first token is
          // ignored. Negative values become 0, and a length of 0 makes the tile decompressor read
          // the length from the tile itself.
          const std::int32_t o = EPS_ParseIntToken(line, 1), l = EPS_ParseIntToken(line, 2);
          entry = {o > 0 ? static_cast<std::uint32_t>(o) : 0u, l > 0 ? static_cast<std::uint32_t>(l) : 0u};
        }
    }
    // Opening the first row here makes damage found on opening its tiles show when the producer is
    // made, not at the first GetNext.
    StartTileRow(0);
  } catch (const std::bad_alloc&) {
    // The controller, the tile table or the decompressors of the first row cannot be had.
    ReleaseDecoders();
    IOG_RAISE(EPS_EAcqNoMemory());
  } catch (...) {
    ReleaseDecoders();
    throw;
  }
}

EPS_CREO_TPixelDataTransfer::~EPS_CREO_TPixelDataTransfer() {
  LWQ_Trace(kMask, 4, "EPS_CREO_TPixelDataTransfer::~EPS_CREO_TPixelDataTransfer(This = %p)\n",
            static_cast<void*>(this));
  // A destructor lets nothing out: a failure of the release has been traced there.
  try {
    // During destruction this calls the version of this class even for a derived producer, whose
    // own members are already gone.
    ReleaseDecoders();
  } catch (...) {
  }
}

void EPS_CREO_TPixelDataTransfer::ReleaseDecoders() {
  // The row decompressors were built with the controller's raw pointer, so they have to go before
  // it.
  rows.clear();
  table.clear();
  // The controller goes last, inside a guard: a failure there is traced and passed on.
  try {
    controller.reset();
  } catch (...) {
    LWQ_Trace(kMask, 4, "EPS_CREO_TPixelDataTransfer::Unknown exception while destroing CCITTController.\n");
    throw;
  }
}

void EPS_CREO_TPixelDataTransfer::StartTileRow(std::int32_t row) {
  if (row >= tileRows) IOG_RAISE(EPS_EAcqInvalidNumberOfTiles());
  currentTileRow = row;
  // The old row goes before the new one is built, so the windows and decoding buffers of one tile
  // row at most are held.
  rows.clear();
  const IOB_TImageTicket& t = factory->Ticket();
  // A row or tile decompressor, its window or its buffers that cannot be had.
  try {
    for (std::uint32_t p = 0; p < planes; ++p)
      rows.push_back(std::make_unique<EPS_CREO_TRowDecomp>(controller.get(), t, table[p], row));
  } catch (const std::bad_alloc&) {
    rows.clear();
    IOG_RAISE(EPS_EAcqNoMemory());
  }
}

// The decoders cannot run backwards, so the first row of tiles is opened anew, even if it is the
// current one.
bool EPS_CREO_TPixelDataTransfer::Restart() {
  LWQ_Trace(kMask, 16, "EPS_CREO_TPixelDataTransfer::Restart(This = %p)\n", static_cast<void*>(this));
  // A transfer made by name has no factory and so no tiles.
  if (!factory || !nextregion || !imageinfo) return false;
  nextregion->t = 0;
  StartTileRow(0);
  return true;
}

// Returns 1 with one line in list, or 0 at the end of the image and for a producer without a
// factory.
QX_TInt32 EPS_CREO_TPixelDataTransfer::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "EPS_CREO_TPixelDataTransfer::GetNext(This = %p, Row = %u)\n", static_cast<void*>(this),
            nextregion ? nextregion->t : 0u);
  if (!factory || !nextregion || !imageinfo) return 0;
  if (nextregion->t >= imageinfo->rows) return 0;
  // With tileHeight 256, row 256 is the first to open tile row 1. One step is enough because rows
  // are delivered one by one.
  if (nextregion->t >= static_cast<std::uint64_t>(currentTileRow + 1) * static_cast<std::uint64_t>(tileHeight))
    StartTileRow(currentTileRow + 1);
  // A null list is replaced by a new one handed back through the reference; a given one is used
  // again and must be large enough for the image width.
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  FillLine(*list);
  ++nextregion->t;
  return 1;
}

// Copies without rearranging. The branch for the pixel layout reads plane 0 alone, which is enough
// because PixelData sends such requests here for a single plane, and the constructor refuses
// pixel-interleaved files of several.
void EPS_CREO_TPixelDataTransfer::FillLine(ACQ_TBufferList& list) {
  if (planeinfo->interleave == ACQ_cLineInterleaved) {
    for (std::uint32_t p = 0; p < planes; ++p) rows[p]->GetLine(list[p]);
  } else {
    rows[0]->GetLine(list[0]);
  }
}

EPS_CREO_TPixelDataTransfer_Pixel::EPS_CREO_TPixelDataTransfer_Pixel(ACQ_TFactory* factory, QX_TInt32 interleave)
    : EPS_CREO_TPixelDataTransfer(factory, interleave) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TPixelDataTransfer_Pixel::EPS_CREO_TPixelDataTransfer_Pixel(This = %p)\n",
            static_cast<void*>(this));
}

void EPS_CREO_TPixelDataTransfer_Pixel::ReleaseDecoders() {
  lineBuffers.clear();
  EPS_CREO_TPixelDataTransfer::ReleaseDecoders();
}

// Decodes one line of each plane into its own buffer before the output is put together, so the
// planes stay on the same row.
void EPS_CREO_TPixelDataTransfer_Pixel::FillLine(ACQ_TBufferList& list) {
  if (lineBuffers.empty()) lineBuffers.assign(planes, std::vector<std::uint8_t>(lineBytes));
  for (std::uint32_t p = 0; p < planes; ++p) rows[p]->GetLine(lineBuffers[p].data());
  if (planeinfo->interleave == ACQ_cPixelInterleaved) {
    // With 4 planes, byte 2 of plane 1 goes to o[9], so list[0] has to hold lineBytes * planes
    // bytes.
    std::uint8_t* o = list[0];
    for (std::size_t j = 0; j < lineBytes; ++j)
      for (std::uint32_t p = 0; p < planes; ++p) o[j * planes + p] = lineBuffers[p][j];
  } else {
    // Pixel-interleaved data in plane 0's tiles: its line holds the samples of every plane, as
    // far as it reaches (never beyond the bytes decoded).
    const std::vector<std::uint8_t>& src = lineBuffers[0];
    for (std::uint32_t p = 0; p < planes; ++p) {
      std::uint8_t* o = list[p];
      for (std::size_t j = 0; j < lineBytes; ++j) {
        const std::size_t at = j * planes + p;
        o[j] = at < src.size() ? src[at] : 0;
      }
    }
  }
}

EPS_CREO_TPixelDataTransfer_Plane::EPS_CREO_TPixelDataTransfer_Plane(ACQ_TFactory* factory, QX_TInt32 interleave)
    : EPS_CREO_TPixelDataTransfer_Pixel(factory, interleave) {
  LWQ_Trace(kMask, 4, "EPS_CREO_TPixelDataTransfer_Plane::EPS_CREO_TPixelDataTransfer_Plane(This = %p)\n",
            static_cast<void*>(this));
}

// Planes stored separately already match the line layout and are decoded straight into the
// caller's buffers; the pixel layout goes through the merging of the parent class.
void EPS_CREO_TPixelDataTransfer_Plane::FillLine(ACQ_TBufferList& list) {
  if (planeinfo->interleave == ACQ_cLineInterleaved) {
    for (std::uint32_t p = 0; p < planes; ++p) rows[p]->GetLine(list[p]);
    return;
  }
  EPS_CREO_TPixelDataTransfer_Pixel::FillLine(list);
}
