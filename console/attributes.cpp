#include "internal.h"

namespace {

const WORD normal_attribute = 0x0007; /* grey on black */
const unsigned foreground_bits = 0x000F;
const unsigned background_bits = 0x00F0;
const unsigned intensity_bit = 0x0008;

enum class change { high_intensity, low_intensity, foreground, background };

/* Reads the current attribute and sets one derived from it, on one handle.
 * When the query fails the attribute stays as it is. */
void modify_attribute(change what, int colour) {
    con_on_screen_state<con_reads::all_but_cursor>(
        [what, colour](HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO &info) {
            unsigned current = info.wAttributes;
            unsigned colour_bits = static_cast<unsigned>(colour);
            unsigned next = current;
            switch (what) {
            case change::high_intensity: next = current | intensity_bit; break;
            case change::low_intensity: next = current & ~intensity_bit; break;
            case change::foreground: next = (current & background_bits) | colour_bits; break;
            case change::background: next = (current & foreground_bits) | (colour_bits << 4); break;
            }
            /* Colour bits beyond the nibble land in the higher attribute bits;
             * those above bit 15 have no place in the attribute and are lost. */
            SetConsoleTextAttribute(console, static_cast<WORD>(next));
        });
}

} // namespace

void con_set_attribute(uint16_t attribute) {
    con_on_screen([attribute](HANDLE console) { SetConsoleTextAttribute(console, attribute); });
}

void con_normal_attribute(void) { con_set_attribute(normal_attribute); }
void con_high_intensity(void) { modify_attribute(change::high_intensity, 0); }
void con_low_intensity(void) { modify_attribute(change::low_intensity, 0); }
void con_set_foreground(int colour) { modify_attribute(change::foreground, colour); }
void con_set_background(int colour) { modify_attribute(change::background, colour); }
