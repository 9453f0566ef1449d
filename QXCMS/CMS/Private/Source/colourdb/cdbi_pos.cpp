// Colour positions and pages of a classic colour group: the cursor over the group's colours
// (colour number n is topic n + 2 of the general file), the page map (first colour of every
// page), page moves, and the display windows of one or more pages.
//
// The general file's cursor is the group's cursor. A process file may hold the group's colours
// in another order (colours entered in that process are added to it first, the others when
// the group is brought up to date), so values are found in it by the colour's name, not by
// the position of its cursor.
#include "cdbi.h"

#include "cdb_nconv.h"
#include "cdbi_internal.h"
#include "tlibrary.h"
#include "tprocfac.h"

#include <reuse/rdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Moves the cursor of a group's general file and turns the colours found there into arrays of
// display slots. The page map in cdb->page_maps gives page jumps their target; it is built by a
// walk over all entries when a group has none, and cdbi_page_map_add adds to it. Single page moves
// step through the colours until one lies at column 0, row 0. cdbi_pos_get_page has to run before
// cdbi_pos_scroll: it records the window size in the open process file and fills the slots from
// which the scroll takes its starting point.
const char kFile[] = "QXCMS/CMS/Private/Source/cdbi_pos";

// The two topics that are not colours. They stand ahead of the colours in the general file, which
// is where the offset of 2 in cdbi_pos_set_colour comes from.
bool own_topic(const char *topic)
{
    return reuse_strcmp_nocase(topic, "_internal_") == 0 || reuse_strcmp_nocase(topic, "global") == 0;
}

// Returns the stored element itself and not a copy, so cdbi_page_map_add can change the map
// through it.
CDB_PAGE_MAP *find_map(CDB_DATA *cdb, const std::string &group)
{
    for (CDB_PAGE_MAP &m : cdb->page_maps)
        if (reuse_strcmp_nocase(m.group.c_str(), group.c_str()) == 0)
            return &m;
    return nullptr;
}

// Returns the group's map and builds it if there is none. A fresh build leaves the cursor on
// colour 0, while an existing map leaves it alone, so callers have to set the cursor afterwards.
CDB_PAGE_MAP *build_map(CDB_DATA *cdb, const std::string &group)
{
    if (CDB_PAGE_MAP *m = find_map(cdb, group))
        return m;
    CDB_PAGE_MAP map;
    map.group = group;
    // Page 0 begins at colour 0 even in an empty group. Since last starts at 0 too, the leading
    // colours of page 0 add no second pair.
    map.pages.emplace_back(0, 0);
    int32_t psx = 0, psy = 0;
    if (cdbi_gr_get_ps(cdb->groups.get(), group.c_str(), &psx, &psy) != 0)
        return nullptr;
    int32_t it = 0, last = 0;
    CDB_ENTRY e;
    char name[CDB_MAX_NAME + 1];
    while (cdbi_next_colour(cdb, &it, group.c_str(), &e, name)) {
        // Without position flags all colours count as page 0, whatever their entries say, and the
        // map keeps its single pair.
        const int32_t page = psx || psy ? e.page : 0;
        if (page != last) {
            map.pages.emplace_back(page, e.number);
            last = page;
        }
    }
    // Pages can come out of order, and one page can come up twice. For pages 0, 0, 2, 1, 2 the
    // pairs sort to (0,0), (1,3), (2,2), (2,4); the stable sort keeps colour 2 ahead of 4, so a
    // search for page 2 finds its earliest colour.
    std::stable_sort(map.pages.begin(), map.pages.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    cdb->page_maps.push_back(std::move(map));
    cdbi_pos_set_colour(cdb, group.c_str(), 0);
    return &cdb->page_maps.back();
}

// The process of an open process file of the group, or null.
const char *listing_process(CDB_DATA *cdb, const std::string &group)
{
    // Any open process file will do, since the page moves need just places and pages and not
    // values. The string returned is the open file's own.
    for (auto &f : cdb->open_files)
        if (reuse_strcmp_nocase(f->group, group.c_str()) == 0 && reuse_strcmp_nocase(f->kind, "gen") != 0)
            return f->kind;
    cdbi_reportf("Please load specific data-base file for group %sand any process", group.c_str());
    return nullptr;
}

// One step of a listing; a null name means that there was no further colour.
struct Listed {
    const char *name = nullptr;
    int32_t column = 0, row = 0, page = 0;
};

// Lists one colour and adds its page. The mode goes in by pointer, so a caller that passes the
// same variable again carries on from there. The values are dropped, and a failed page lookup
// counts as page 0.
Listed list(CDB_DATA *cdb, const std::string &group, const char *proc, int32_t *mode)
{
    Listed l;
    double values[36];
    l.name = cdbi_gr_list_group(cdb, mode, group.c_str(), proc, 100.0, nullptr, values, &l.column, &l.row);
    if (l.name)
        l.page = std::max(0, cdbi_colour_page(cdb, group.c_str(), l.name));
    return l;
}

// Rounds halves away from zero and then limits to a byte: 254.5 gives 255, 300 gives 255 and -3
// gives 0.
uint8_t round_byte(double v)
{
    const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    return uint8_t(std::clamp(r, 0.0, 255.0));
}

// An empty slot has an empty name, number 0 and page 0, and shows the paper value in its colour
// bytes.
void empty_slot(CDB_SLOT *slot, double paper)
{
    std::memset(slot, 0, sizeof *slot);
    for (uint8_t &v : slot->values)
        v = round_byte(paper);
}

// Fills the slots forward from the cursor's current colour.
int32_t fill(CDB_DATA *cdb, const std::string &group, const char *proc, CDB_SLOT *slots, int32_t count, int32_t psx,
             int32_t psy, int32_t mncx, int32_t mncy, double paper)
{
    TProcFac *procs = cdb->library->GetProcFac();
    // A slot shows at most four values; a process with fewer inks has the rest filled with paper
    // below.
    const int32_t n = std::min(4, procs->GetNrOfInks(proc));
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, group.c_str());
    int32_t abbr = 0;
    cdbi_gr_get_abbr(cdb->groups.get(), group.c_str(), &abbr);
    const int32_t per_page = std::max(1, mncx * mncy);
    // Mode 2 begins with the colour under the cursor, so the caller must have set the cursor
    // first.
    int32_t mode = 2, slot = 0;
    while (slot < count) {
        double values[36] = {};
        int32_t column = 0, row = 0;
        const char *name = cdbi_gr_list_group(cdb, &mode, group.c_str(), proc, 100.0, nullptr, values, &column, &row);
        if (!name)
            break;
        // A new row (columns only) or a new page (rows, or both) starts after padding.
        int32_t pad = 0;
        // Colours are packed in listing order, and column and row serve just to spot a new row or
        // page. With 5 columns only, a colour at column 0 that would land in slot 7 gets 5 - 7 % 5
        // = 3 empty slots before it and goes to slot 10.
        if (psx && !psy && column == 0 && slot % std::max(1, mncx) != 0)
            pad = mncx - slot % mncx;
        else if (psy && row == 0 && (!psx || column == 0) && slot % per_page != 0)
            pad = per_page - slot % per_page;
        for (; pad > 0 && slot < count; --pad)
            empty_slot(&slots[slot++], paper);
        // The padding may have used up the window; the colour just read then lies beyond it and is
        // not shown.
        if (slot >= count)
            break;
        CDB_SLOT &s = slots[slot++];
        // Clears what an earlier display left in the slot, so a colour without an abbreviation
        // ends up with an empty short name.
        std::memset(&s, 0, sizeof s);
        reuse_strncpy0(s.name, name, sizeof s.name - 1);
        if (abbr && gen && gen != CDBI_FILE_MISSING)
            if (const char *short_name = cdb_nconv_long_to_short(gen->nconv, name))
                reuse_strncpy0(s.short_name, short_name, sizeof s.short_name - 1);
        for (int32_t i = 0; i < 4; ++i)
            s.values[i] = i < n ? round_byte(values[i]) : round_byte(paper);
        // Number and page are not just for display: cdbi_pos_scroll reads them from slot 0 to
        // learn where the window stands.
        s.number = cdbi_colour_number(cdb, group.c_str(), name);
        s.page = std::max(0, cdbi_colour_page(cdb, group.c_str(), name));
    }
    for (; slot < count; ++slot)
        empty_slot(&slots[slot], paper);
    return 0;
}

} // namespace

// Moves to a topic that is a colour and returns its name. Modes 3 and 4 go backwards, others
// forwards. After success the mode is set to go one further the same way, so repeated calls walk
// the group; at the end null is returned and the mode stays unchanged.
const char *cdbi_move_cursor(CDB_OPEN_FILE *gen, int32_t *mode)
{
    if (!gen || gen == CDBI_FILE_MISSING || !mode)
        return nullptr;
    int32_t m = *mode;
    for (;;) {
        int cur = m;
        const char *topic = rdb_list_topics(gen->rdb, gen->fileno, &cur);
        if (!topic)
            return nullptr;
        const bool backward = m == 3 || m == 4;
        if (own_topic(topic)) {
            // The file's own topics are skipped in the direction of travel, so a start at the top
            // of the file goes on to the first colour.
            m = backward ? 4 : 1;
            continue;
        }
        *mode = backward ? 4 : 1;
        return topic;
    }
}

int32_t cdbi_page_map_add(CDB_DATA *cdb, const char *group, int32_t page, int32_t colour)
{
    if (!cdb)
        return -1;
    const std::string g = cdbi_group_name(group);
    CDB_PAGE_MAP *m = find_map(cdb, g);
    if (!m) {
        cdb->page_maps.push_back({g, {}});
        m = &cdb->page_maps.back();
    }
    // The search relies on pages in ascending order, and inserting at the position found keeps
    // them so: page 1 goes between 0 and 2. A page already mapped gets the new first colour
    // instead of a second pair.
    auto it =
        std::lower_bound(m->pages.begin(), m->pages.end(), page, [](const auto &e, int32_t p) { return e.first < p; });
    if (it != m->pages.end() && it->first == page)
        it->second = colour;
    else
        m->pages.insert(it, {page, colour});
    return 0;
}

// Puts the cursor on a colour by number. Numbers run from 0 to the count minus 1; 0 is also
// accepted for an empty group, so that a display of it can start without an error.
int32_t cdbi_pos_set_colour(CDB_DATA *cdb, const char *group, int32_t number)
{
    if (!cdb || !cdb->groups.get())
        return -1;
    const std::string g = cdbi_group_name(group);
    const int32_t nroc = cdbi_gr_get_nroc(cdb->groups.get(), g.c_str());
    if (nroc < 0)
        return -1;
    if (number < 0 || (number >= nroc && !(number == 0 && nroc == 0))) {
        cdbi_reportf("Colour number out of bound %d", number);
        return -1;
    }
    CDB_OPEN_FILE *gen = cdbi_open_gen_file(cdb, g.c_str());
    if (!gen || gen == CDBI_FILE_MISSING)
        return -1;
    if (!rdb_topic_at(gen->rdb, gen->fileno, number + 2)) {
        const int count = rdb_topic_count(gen->rdb, gen->fileno);
        // Failing to reach the topic is tolerated just for colour 0 in a file that holds no more
        // than its two own topics.
        if (number != 0 || count > 2) {
            cdbi_reportf("Number of colours out of bound %d", number);
            return -1;
        }
        // An empty group: the cursor rests on the file's last own topic.
        if (count > 0)
            rdb_topic_at(gen->rdb, gen->fileno, count - 1);
    }
    return 0;
}

// Puts the cursor on the first colour of a page, looked up in the map. If the map had to be built,
// the cursor has moved to colour 0 even when the page is then refused. A group without pages
// refuses page 0 too.
int32_t cdbi_pos_set_page(CDB_DATA *cdb, const char *group, int32_t page)
{
    if (!cdb || !cdb->groups.get())
        return -1;
    const std::string g = cdbi_group_name(group);
    CDB_PAGE_MAP *m = build_map(cdb, g);
    if (!m) {
        reuse_error("Unable to allocate resources", kFile, __LINE__);
        return -1;
    }
    const int32_t nrop = cdbi_gr_get_nrop(cdb->groups.get(), g.c_str());
    if (page < 0 || page >= nrop) {
        cdbi_reportf("Page number out of bound %d", page);
        return -1;
    }
    for (const auto &p : m->pages)
        if (p.first == page)
            return cdbi_pos_set_colour(cdb, g.c_str(), p.second);
    cdbi_reportf("Error first colour of page %d not found", page);
    return -1;
}

// Steps forward to the next colour at column 0, row 0. It needs an open process file of the group,
// because places are read through the listing. On the last page it reports success and leaves the
// page unchanged.
int32_t cdbi_pos_next_page(CDB_DATA *cdb, const char *group)
{
    if (!cdb || !cdb->groups.get())
        return -1;
    const std::string g = cdbi_group_name(group);
    const char *proc = listing_process(cdb, g);
    if (!proc)
        return -1;
    int32_t mode = 2;
    const Listed current = list(cdb, g, proc, &mode);
    if (!current.name)
        return -1;
    const int32_t nrop = cdbi_gr_get_nrop(cdb->groups.get(), g.c_str());
    if (nrop <= 0)
        return -1;
    if (current.page + 1 >= nrop)
        return 0;
    for (;;) {
        const Listed l = list(cdb, g, proc, &mode);
        if (!l.name)
            return -1;
        if (l.column == 0 && l.row == 0)
            return 0;
    }
}

int32_t cdbi_pos_prev_page(CDB_DATA *cdb, const char *group)
{
    if (!cdb || !cdb->groups.get())
        return -1;
    const std::string g = cdbi_group_name(group);
    const char *proc = listing_process(cdb, g);
    if (!proc)
        return -1;
    int32_t mode = 2;
    const Listed current = list(cdb, g, proc, &mode);
    if (!current.name)
        return -1;
    const bool at_start = current.column == 0 && current.row == 0;
    if (at_start && current.page == 0)
        return 0;
    // Walking back from the middle of a page meets that page's own start first, which must not end
    // the move. With pages starting at 0, 25 and 50, the cursor at 30 passes 25 and stops at 0; at
    // 25 the next start met is already the right one. On page 0 the own start is the target, so 12
    // goes to 0.
    bool passed_own_start = at_start || current.page == 0;
    mode = 4;
    for (;;) {
        const Listed l = list(cdb, g, proc, &mode);
        if (!l.name)
            return -1;
        if (l.column != 0 || l.row != 0)
            continue;
        if (passed_own_start)
            return 0;
        passed_own_start = true;
    }
}

// Fills the slots with a window that starts near colour first, shifted by offset. The caller's
// array must hold window slots without position flags and window * mncx * mncy with them, since no
// size is passed in.
int32_t cdbi_pos_get_page(CDB_DATA *cdb, const char *group, const char *proc, int32_t first, int32_t window,
                          int32_t offset, CDB_SLOT *slots)
{
    if (!cdb || !cdb->groups || !proc || !slots || window <= 0)
        return -1;
    const std::string g = cdbi_group_name(group);
    CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), proc, 0);
    if (!f || f == CDBI_FILE_MISSING)
        return -1;
    // Kept with the open file for cdbi_pos_scroll, which is not given a window size and refuses to
    // work without one.
    f->window = window;
    int32_t psx = 0, psy = 0, mncx = 1, mncy = 1;
    double paper = 0, full = 0;
    TProcFac *procs = cdb->library->GetProcFac();
    if (cdbi_pos_set_colour(cdb, g.c_str(), first) != 0 ||
        cdbi_gr_get_ps(cdb->groups.get(), g.c_str(), &psx, &psy) != 0 ||
        cdbi_gr_get_mnc(cdb->groups.get(), g.c_str(), &mncx, &mncy) != 0 || !procs ||
        procs->GetRange(proc, &paper, &full) != 0)
        return -1;
    mncx = std::max(1, mncx);
    mncy = std::max(1, mncy);
    int32_t count = window;
    if (psx || psy) {
        int32_t mode = 2;
        const Listed current = list(cdb, g, proc, &mode);
        const int32_t page = current.name ? current.page : 0;
        const int32_t nrop = cdbi_gr_get_nrop(cdb->groups.get(), g.c_str());
        // The upper limit comes first and the lower one last, so a group with fewer pages than the
        // window starts at page 0. With 5 pages, page 1, a window of 2 and offset 10, the offset
        // becomes 2 and pages 3 and 4 are shown.
        offset = std::min(offset, nrop - page - window);
        offset = std::max(offset, -page);
        // The moves below count from the cursor, so it is put back on first after the listing.
        cdbi_pos_set_colour(cdb, g.c_str(), first);
        for (int32_t i = 0; i < std::abs(offset); ++i)
            if ((offset > 0 ? cdbi_pos_next_page(cdb, g.c_str()) : cdbi_pos_prev_page(cdb, g.c_str())) != 0)
                return -1;
        count = window * mncx * mncy;
    } else {
        const int32_t nroc = cdbi_gr_get_nroc(cdb->groups.get(), g.c_str());
        // The same limits in colours: with 10 colours, first 2, a window of 4 and offset 9, the
        // offset becomes 4 and colours 6 to 9 are shown.
        offset = std::min(offset, nroc - first - window);
        offset = std::max(offset, -first);
        if (cdbi_pos_set_colour(cdb, g.c_str(), first + offset) != 0)
            return -1;
    }
    return fill(cdb, g, proc, slots, count, psx, psy, mncx, mncy, paper);
}

// Shifts a window filled earlier by cdbi_pos_get_page and reads just the part that comes into
// view. The slots must be the ones from the last call, as both the starting point and the colours
// that stay visible are taken from them.
int32_t cdbi_pos_scroll(CDB_DATA *cdb, const char *group, const char *proc, int32_t steps, CDB_SLOT *slots)
{
    if (!cdb || !cdb->groups || !proc || !slots)
        return -1;
    const std::string g = cdbi_group_name(group);
    CDB_OPEN_FILE *f = cdbi_open_file(cdb, g.c_str(), proc, 0);
    if (!f || f == CDBI_FILE_MISSING || f->window <= 0)
        return -1;
    const int32_t window = f->window;
    int32_t psx = 0, psy = 0;
    if (cdbi_gr_get_ps(cdb->groups.get(), g.c_str(), &psx, &psy) != 0)
        return -1;
    int32_t mncx = 1, mncy = 1;
    double paper = 0, full = 0;
    TProcFac *procs = cdb->library->GetProcFac();
    if (cdbi_gr_get_mnc(cdb->groups.get(), g.c_str(), &mncx, &mncy) != 0 || !procs ||
        procs->GetRange(proc, &paper, &full) != 0)
        return -1;
    mncx = std::max(1, mncx);
    mncy = std::max(1, mncy);
    // Steps are pages with position flags, colours without; the window keeps within the group.
    const bool pages = psx || psy;
    const int32_t last =
        pages ? cdbi_gr_get_nrop(cdb->groups.get(), g.c_str()) : cdbi_gr_get_nroc(cdb->groups.get(), g.c_str());
    const int32_t start = pages ? slots[0].page : slots[0].number;
    // With 10 colours, a window of 4, start 3 and 5 steps, the target is min(8, 6) = 6 and s is 3.
    // A group smaller than the window would give a negative limit, which the outer max turns into
    // 0.
    const int32_t target = std::max(0, std::min(start + steps, last - window));
    const int32_t s = target - start;
    if (s == 0)
        return 0;
    const int32_t per = pages ? mncx * mncy : 1;
    const int32_t count = window * per;
    // The first colour of a page (or the colour itself) where a refill starts.
    auto first_colour = [&](int32_t at) -> int32_t {
        if (!pages)
            return at;
        CDB_PAGE_MAP *m = build_map(cdb, g);
        if (!m)
            return -1;
        for (const auto &p : m->pages)
            if (p.first == at)
                return p.second;
        cdbi_reportf("Error first colour of page %d not found", at);
        return -1;
    };
    // A shift of a whole window or more leaves nothing to reuse; the full window is then read
    // again from the target.
    const int32_t moved = std::abs(s) < window ? std::abs(s) : window;
    const int32_t uncovered = moved * per;
    int32_t from = target;  // page (or colour) of the first uncovered slot
    CDB_SLOT *dest = slots; // first uncovered slot
    if (moved < window) {
        // The slots that stay visible move by |s| pages (or colours); only the others are read.
        if (s > 0) {
            // The source and target ranges can overlap, which memmove allows. For start 3, window
            // 4 and s 3, slot 3 with colour 6 moves to slot 0, and reading resumes at colour 3 + 4
            // = 7 for slots 1 to 3.
            std::memmove(slots, slots + uncovered, size_t(count - uncovered) * sizeof *slots);
            from = start + window;
            dest = slots + (count - uncovered);
        } else {
            // Going back, the gap opens at the front, so from and dest keep their initial values:
            // from start 6 to target 4, the slots move up by two and colours 4 and 5 fill slots 0
            // and 1.
            std::memmove(slots + uncovered, slots, size_t(count - uncovered) * sizeof *slots);
        }
    }
    const int32_t colour = first_colour(from);
    if (colour < 0 || cdbi_pos_set_colour(cdb, g.c_str(), colour) != 0)
        return -1;
    // The count ends the fill at the edge of the gap, so slots that were moved are not
    // overwritten. The gap starts on a page boundary, which keeps the padding in fill right
    // although it counts from dest.
    return fill(cdb, g, proc, dest, moved < window ? uncovered : count, psx, psy, mncx, mncy, paper);
}
