// What a status text written in Pango markup shows in the dialogs whose command lines
// lumen-progress takes: their GTK label parses it, drops the tags and decodes the entities. Text
// that such a label refuses gives no result, and the caller shows it as it stands. Reads any bytes
// in one pass, without recursion; its memory is bounded by the length of the input.
//   plainTextOfMarkup("<big><b>Updating</b></big> &amp; more")   // "Updating & more"
//   plainTextOfMarkup("1 < 2")                                   // nullopt: a bare '<'
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen::progress {

// The characters of `markup` (UTF-8) without its tags, with &amp; &lt; &gt; &quot; &apos; and the
// character references &#N; and &#xN; decoded to UTF-8, and a carriage return (or CR LF) read as a
// line feed, as GLib's markup parser reads them. Comments, processing instructions, CDATA sections
// and a DOCTYPE show nothing.
//
// nullopt when Pango would refuse the markup: bytes that are not UTF-8 or hold a NUL; an element
// other than Pango's (markup, span, b, big, i, s, sub, sup, small, tt, u) and the label's link
// (a, which needs href and takes title and class); an attribute on an element that takes none, an
// attribute a span does not know, or the same one twice on a span (font-family and font_family are
// one name, as in Pango); an attribute value without quotes; an unknown entity or a bare '&'; a
// reference to no character (0, a surrogate, U+FFFE, U+FFFF, above U+10FFFF); a bare '<', a tag
// that does not end, elements that are not closed or closed out of order. The values of a span's
// attributes are not checked: <span color="nope">x</span> gives "x", where Pango refuses it.
std::optional<std::string> plainTextOfMarkup(std::string_view markup);

}  // namespace lumen::progress
