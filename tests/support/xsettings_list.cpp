/*
 * Serialises settings front to back into one byte vector: a twelve-byte header, then a record for
 * each setting. A local writer puts integers in the byte order fixed at its construction and pads
 * text to four bytes, so the function that drives it only decides the order of the fields.
 */
#include "xsettings_list.hpp"

namespace lumen::testing {

namespace {

class ListWriter {
public:
    explicit ListWriter(bool mostSignificantFirst) : big_(mostSignificantFirst) {}
    void card8(std::uint8_t v) { bytes_.push_back(v); }
    void card16(std::uint16_t v) { put(v, 2); }
    void card32(std::uint32_t v) { put(v, 4); }
    void paddedText(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        // The outer % 4 adds nothing to text that already fills whole words: 5 characters get 3
        // zeros, 8 get none.
        bytes_.resize(bytes_.size() + (4 - text.size() % 4) % 4, 0);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void put(std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            // For 0x0102 in two bytes the shifts are 8 then 0 when big_, giving 01 02, and
            // otherwise 0 then 8, giving 02 01.
            const int shift = 8 * (big_ ? size - 1 - i : i);
            bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    bool big_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> xsettingsList(const std::vector<XSetting>& settings, std::uint32_t serial,
                                        bool mostSignificantFirst) {
    ListWriter w(mostSignificantFirst);
    w.card8(mostSignificantFirst ? 1 : 0);  // X's MSBFirst and LSBFirst
    w.card8(0);
    w.card16(0);
    w.card32(serial);
    w.card32(static_cast<std::uint32_t>(settings.size()));
    for (const XSetting& s : settings) {
        // Reordering the variant's alternatives would change this type byte.
        w.card8(static_cast<std::uint8_t>(s.value.index()));  // 0 integer, 1 string, 2 colour
        w.card8(0);
        w.card16(static_cast<std::uint16_t>(s.name.size()));
        w.paddedText(s.name);
        w.card32(serial);
        if (const auto* integer = std::get_if<std::int32_t>(&s.value)) {
            w.card32(static_cast<std::uint32_t>(*integer));
        } else if (const auto* text = std::get_if<std::string>(&s.value)) {
            // The length leaves out the padding, so a reader must round it up to find the next
            // setting.
            w.card32(static_cast<std::uint32_t>(text->size()));
            w.paddedText(*text);
        } else {
            const XColour& c = std::get<XColour>(s.value);
            for (const std::uint16_t channel : {c.red, c.green, c.blue, c.alpha}) w.card16(channel);
        }
    }
    return w.take();
}

}  // namespace lumen::testing
