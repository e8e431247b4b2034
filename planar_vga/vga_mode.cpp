// The mode table, the shared constant tables, the library state and mode setting.
#include "planar_vga.h"
#include "vga_ports.h"

// Holds the CRTC register lists and the mode table, and sets planar 256-colour modes from them.
// vga_set_mode_ex checks the request, starts from BIOS mode 0x13, reprograms the sequencer, clock
// and CRTC, then fills vga_state, from which the drawing, copying and display code take page
// starts, stride and limits. vga_set_mode calls it with the visible size and the table's page
// count. The pair {0, 0} ends each register list.
const VgaCrtcPair crtc_h320[] = {{0x00, 0x5F}, {0x01, 0x4F}, {0x02, 0x50}, {0x03, 0x82},
                                 {0x04, 0x54}, {0x05, 0x80}, {0, 0}};
// Register 1 holds the last visible character: 0x59 is 89, so 90 characters of four pixels make
// 360.
const VgaCrtcPair crtc_h360[] = {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E},
                                 {0x04, 0x5E}, {0x05, 0x8A}, {0, 0}};
// Registers 6 and 7 come before 0x11, whose value switches the write protection on again.
const VgaCrtcPair crtc_v400[] = {{0x06, 0xBF}, {0x07, 0x1F}, {0x10, 0x9C}, {0x11, 0x8E},
                                 {0x12, 0x8F}, {0x15, 0x96}, {0x16, 0xB9}, {0, 0}};
// Register 0x12, with bit 1 of register 7 as its bit 8, gives 0x1DF = 479, the last of 480 lines.
const VgaCrtcPair crtc_v480[] = {{0x06, 0x0D}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C},
                                 {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x06}, {0, 0}};
// 0x14 = 0x00 and 0x17 = 0xE3: no doubleword addressing, byte mode: each plane is linear.
const VgaCrtcPair crtc_scan_double[] = {{0x09, 0x41}, {0x14, 0x00}, {0x17, 0xE3}, {0, 0}};
const VgaCrtcPair crtc_scan_single[] = {{0x09, 0x40}, {0x14, 0x00}, {0x17, 0xE3}, {0, 0}};

// 0x63/0x67: 25.175/28.322 MHz with 400-line sync; 0xE3/0xE7: the same with 480-line sync.
// The maxima are kept as they stand; the 64 KB rule of vga_set_mode_ex limits them further.
const vga_mode_desc vga_mode_table[vga_mode_count] = {
    {0x63, 4, 320, 200, 1302, 816, {crtc_h320, crtc_v400, crtc_scan_double}},
    {0x63, 2, 320, 400, 648, 816, {crtc_h320, crtc_v400, crtc_scan_single}},
    {0x67, 3, 360, 200, 1302, 728, {crtc_h360, crtc_v400, crtc_scan_double}},
    {0x67, 1, 360, 400, 648, 816, {crtc_h360, crtc_v400, crtc_scan_single}},
    {0xE3, 3, 320, 240, 1088, 818, {crtc_h320, crtc_v480, crtc_scan_double}},
    {0xE3, 1, 320, 480, 540, 818, {crtc_h320, crtc_v480, crtc_scan_single}},
    {0xE7, 3, 360, 240, 1092, 728, {crtc_h360, crtc_v480, crtc_scan_double}},
    {0xE7, 1, 360, 480, 544, 728, {crtc_h360, crtc_v480, crtc_scan_single}},
};

// Bit p enables plane p. A span inside one column uses both masks: x from 1 to 2 gives 0x0E & 0x07
// = 0x06.
const uint8_t left_edge_mask[4] = {0x0F, 0x0E, 0x0C, 0x08};
const uint8_t right_edge_mask[4] = {0x01, 0x03, 0x07, 0x0F};
const uint8_t nibble_to_planes[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};

VgaState vga_state;

namespace {

constexpr uint16_t video_segment = 0xA000;
constexpr uint32_t plane_bytes = 65536;

// Rounds width down to a multiple of 8 in the caller's variable, as the Offset register takes
// width / 8. At 320 by 200, 4 pages need 80 * 4 * 200 = 64000 bytes per plane and fit; 205 rows
// would need 65600.
bool mode_request_fits(uint16_t mode, uint16_t& width, uint16_t height, uint8_t pages) {
    if (mode >= vga_mode_count) return false;
    const vga_mode_desc& d = vga_mode_table[mode];
    if (pages < 1 || pages > d.max_pages) return false;
    width = static_cast<uint16_t>(width & ~7u);
    if (width < d.visible_width || width > d.max_width) return false;
    if (height < d.visible_height || height > d.max_height) return false;
    return static_cast<uint32_t>(width / 4) * pages * height <= plane_bytes;
}

}  // namespace

bool vga_set_mode_ex(uint16_t mode, uint16_t width, uint16_t height, uint8_t pages) {
    if (!mode_request_fits(mode, width, height, pages)) return false;
    const vga_mode_desc& d = vga_mode_table[mode];

    // The checks come first, so a refused request leaves the screen and vga_state untouched.
    bios_set_mode(0x13);
    vga_seq_write(vga_port::seq_memory_mode, 0x06);  // chain-4 and odd/even off
    vga_seq_write(vga_port::seq_reset, 0x01);        // synchronous reset
    outp(vga_port::misc_write, d.misc_output);
    vga_seq_write(vga_port::seq_reset, 0x03);  // run again
    // The read leaves the index at 0x11, so the next line needs only the data port.
    const uint8_t vretrace_end = vga_crtc_read(0x11);
    outp(vga_port::crtc_data, static_cast<uint8_t>(vretrace_end & 0x7F));  // unprotect 0-7
    for (const VgaCrtcPair* list : d.crtc_lists)
        for (const VgaCrtcPair* p = list; p->index != 0 || p->value != 0; ++p) vga_crtc_write(p->index, p->value);

    VgaState& s = vga_state;
    s.shown_page = 0;
    s.active_page = 0;
    s.active_base = FarAddr{video_segment, 0};
    s.window_x = 0;
    s.window_y = 0;
    s.window_offset = 0;
    s.window_max_x = static_cast<uint16_t>(width - d.visible_width);
    s.bytes_per_row = static_cast<uint16_t>(width / 4);
    // The register counts words: 320 pixels are 80 bytes, so 40.
    vga_crtc_write(0x13, static_cast<uint8_t>(width / 8));  // Offset
    s.window_max_y = static_cast<uint16_t>(height - d.visible_height);
    s.rows = height;
    s.page_size = static_cast<uint32_t>(s.rows) * s.bytes_per_row;
    s.page_count = pages;
    // All pages together fit in 65536 bytes, so each start fits in 16 bits.
    for (uint16_t k = 0; k < 4; ++k) s.page_start[k] = k < pages ? static_cast<uint16_t>(k * s.page_size) : 0;

    // Without all four planes enabled, the fill would leave old pixels in some columns.
    vga_seq_write(vga_port::seq_map_mask, 0x0F);
    vmem_fill(0, 0, plane_bytes);  // rep stosw over the whole plane

    s.font_low = VgaFontTable{bios_font_address(3), nullptr};
    s.font_high = VgaFontTable{bios_font_address(4), nullptr};
    // Needs bytes_per_row and rows from above; vga_row_offset multiplies for rows past the table.
    for (uint16_t y = 0; y < s.rows && y < vga_row_offset_entries; ++y)
        s.row_offset[y] = static_cast<uint16_t>(y * s.bytes_per_row);
    return true;
}

bool vga_set_mode(uint16_t mode) {
    if (mode >= vga_mode_count) return false;
    const vga_mode_desc& d = vga_mode_table[mode];
    return vga_set_mode_ex(mode, d.visible_width, d.visible_height, d.max_pages);
}

void vga_text_mode() { bios_set_mode(0x03); }

// Clears the active page alone. The fill reads nothing, so the replace operation must be in force
// for the plain colour to be stored.
void vga_clear(uint8_t colour) {
    vga_seq_write(vga_port::seq_map_mask, 0x0F);
    // rep stosw: whole words, both bytes the colour.
    vmem_fill(vga_state.active_base.off, colour, vga_state.page_size / 2 * 2);
}
