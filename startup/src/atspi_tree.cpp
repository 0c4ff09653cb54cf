/*
 * Exposes the startup window to assistive technology over D-Bus as five fixed AT-SPI objects: an
 * application, its frame, and inside the frame a status label, a progress bar and a hint label.
 * The constructor registers sd-bus vtables for them, and the objects' handlers get a Ref back as
 * userdata, through which they work out answers from the tree's current window and status.
 * update() stores a new window snapshot, compares it with the previous one and reports differences
 * through emit(): visibility, focus and the indeterminate state at once, text and value when their
 * pacers allow. A paced change that is not yet due waits for a later sendDue() or update().
 */
#include "atspi_tree.hpp"

#include <lumen/startup/accessible_view.hpp>
#include <lumen/startup/frame_layout.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

namespace lumen::startup {

namespace {

using Node = AtspiTree::Node;
using lumen::ui::Rect;

// AT-SPI2's numbers (atspi-constants.h), which every client reads the same way.
constexpr std::uint32_t kRoleApplication = 75;
constexpr std::uint32_t kRoleFrame = 23;
constexpr std::uint32_t kRoleLabel = 29;
constexpr std::uint32_t kRoleProgressBar = 42;
// The state numbers are bit positions, not masks: statesOf() shifts 1 by them into a 64-bit set,
// and getState() sends that set as two 32-bit words.
constexpr int kStateActive = 1;
constexpr int kStateEnabled = 8;
constexpr int kStateSensitive = 24;
constexpr int kStateShowing = 25;
constexpr int kStateVisible = 30;
constexpr int kStateIndeterminate = 32;
constexpr std::uint32_t kRelationLabelFor = 1;
constexpr std::uint32_t kRelationLabelledBy = 2;
// Coordinate types on the wire are 0 for screen, 1 for window and 2 for parent; the latter two
// appear as plain numbers below.
constexpr std::uint32_t kCoordScreen = 0;
constexpr std::uint32_t kLayerWidget = 3;
constexpr std::uint32_t kLayerWindow = 7;
constexpr std::int32_t kLivePolite = 1;

// Indexed by the numeric value of Node, so the order here has to follow the enumerators: root is
// the application, then frame, status, bar and hint. The constructor registers objects at these
// same paths, which keeps references handed to clients resolvable.
constexpr const char* kPaths[] = {"/org/a11y/atspi/accessible/root", "/org/a11y/atspi/accessible/1",
                                  "/org/a11y/atspi/accessible/2", "/org/a11y/atspi/accessible/3",
                                  "/org/a11y/atspi/accessible/4"};
constexpr char kNullPath[] = "/org/a11y/atspi/null";
constexpr char kCachePath[] = "/org/a11y/atspi/cache";

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kValue[] = "org.a11y.atspi.Value";
constexpr char kEventObject[] = "org.a11y.atspi.Event.Object";
constexpr char kEventWindow[] = "org.a11y.atspi.Event.Window";

const char* pathOf(Node node) { return kPaths[static_cast<int>(node)]; }

// The userdata of each object's vtable is the address of that node's entry in the tree's refs_
// array, set in the constructor. The cache vtable is registered with a null userdata, so its
// handler must not call this.
AtspiTree::Ref& refOf(void* userdata) { return *static_cast<AtspiTree::Ref*>(userdata); }

// The single source for the tree's shape, used for child counts, lookups by index, child lists and
// hit tests. A hidden window leaves the application with no children, while the frame lists its
// three whatever the visibility. The order Status, Bar, Hint has to agree with the numbers in
// indexInParent().
std::vector<Node> childrenOf(const AtspiTree& tree, Node node) {
    if (node == Node::Application) return tree.window().visible ? std::vector<Node>{Node::Frame} : std::vector<Node>{};
    if (node == Node::Frame) return {Node::Status, Node::Bar, Node::Hint};
    return {};
}

std::string nameOf(const AtspiTree& tree, Node node) {
    switch (node) {
    case Node::Application: return "lumen-startup";
    case Node::Frame: return kWindowTitle;
    case Node::Status: return tree.status();
    case Node::Bar: return "";  // named by its label (LABELLED_BY)
    case Node::Hint: return kHintText;
    }
    return "";
}

// Both labels, Status and Hint, fall to the default. roleNameOf() has to be kept in step with
// this, since clients can ask for the number and the name separately.
std::uint32_t roleOf(Node node) {
    switch (node) {
    case Node::Application: return kRoleApplication;
    case Node::Frame: return kRoleFrame;
    case Node::Bar: return kRoleProgressBar;
    default: return kRoleLabel;
    }
}

const char* roleNameOf(Node node) {
    switch (node) {
    case Node::Application: return "application";
    case Node::Frame: return "frame";
    case Node::Bar: return "progress bar";
    default: return "label";
    }
}

// The application reports no states at all. The other nodes share enabled and sensitive, gain
// visible and showing together with the window, and only the frame can be active and only the bar
// indeterminate. For a shown bar with unknown progress, bits 8, 24, 25, 30 and 32 are set.
std::uint64_t statesOf(const AtspiTree& tree, Node node) {
    if (node == Node::Application) return 0;
    const AccessibleWindow& w = tree.window();
    std::uint64_t states = (1ULL << kStateEnabled) | (1ULL << kStateSensitive);
    if (w.visible) states |= (1ULL << kStateVisible) | (1ULL << kStateShowing);
    if (node == Node::Frame && w.focused) states |= 1ULL << kStateActive;
    if (node == Node::Bar && !progressKnown(w.record)) states |= 1ULL << kStateIndeterminate;
    return states;
}

// Where `node` is, in the window's pixels, or on screen (where the position is known: X11).
Rect extentsOf(const AtspiTree& tree, Node node, std::uint32_t coordType) {
    const AccessibleWindow& w = tree.window();
    // The default box is the whole window at its own origin, which is what the frame and the
    // application keep; the labels and the bar replace it with their layout box fitted to the
    // current window size.
    Rect r{0, 0, w.width, w.height};
    switch (node) {
    case Node::Status: r = windowExtents(kStatusBox, w.width, w.height); break;
    case Node::Bar: r = windowExtents(kTrackBox, w.width, w.height); break;
    case Node::Hint: r = windowExtents(kHintBox, w.width, w.height); break;
    default: break;
    }
    // The application and the frame have the desktop as their parent: parent coordinates are
    // screen ones for them, window ones for the frame's children.
    const bool screen = coordType == kCoordScreen || ((node == Node::Frame || node == Node::Application) && coordType == 2);
    // With an unknown position the rectangle stays relative to the window even if screen
    // coordinates were asked for. Size is never affected. With the window at (100, 50), a box at
    // (20, 30) becomes (120, 80) on screen.
    if (screen && w.positionKnown) {
        r.x += w.x;
        r.y += w.y;
    }
    return r;
}

// An AT-SPI reference is a pair of bus name and object path, so a client knows both which
// connection to call and which object on it. The references to this program's own nodes carry the
// connection's unique name.
int appendRef(sd_bus_message* m, const std::string& name, const char* path) {
    return sd_bus_message_append(m, "(so)", name.c_str(), path);
}

int appendNodeRef(sd_bus_message* m, const AtspiTree& tree, Node node) {
    return appendRef(m, tree.uniqueName(), pathOf(node));
}

// Stands for "no object" in replies whose signature demands a reference, so a missing parent or
// child is a normal answer and not a D-Bus error.
int appendNullRef(sd_bus_message* m) { return appendRef(m, "", kNullPath); }

// Shared frame for replies that need more than one append call. The fill function is a plain
// function pointer, so the lambdas passed in cannot capture and get tree and node as arguments. A
// negative result skips the later steps and is returned, which makes sd-bus answer the call with
// an error.
int replyWith(sd_bus_message* call, int (*fill)(sd_bus_message*, const AtspiTree&, Node), const AtspiTree::Ref& ref) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = fill(reply, *ref.tree, ref.node);
    // With a null bus, sd-bus sends on the connection the message belongs to. The unref that
    // follows runs on success and failure alike; sd-bus keeps its own reference to a queued
    // message and accepts null here.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// --- Text: a label's characters, counted in characters, not bytes ---------------------------------

std::string textOf(const AtspiTree& tree, Node node) { return node == Node::Hint ? std::string(kHintText) : tree.status(); }

// Byte offsets at which UTF-8 characters begin, plus the text's length as a last entry. Bytes of
// the form 10xxxxxx continue a character and are skipped. The bytes 61 C3 A9 ("a" and "é") give
// {0, 1, 3}: two characters, and the extra entry lets the last one be cut like any other. Empty
// text gives {0}, so a count of zero.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

// Characters [start, end) of `text`; end -1 or past the end: to the end.
std::string characters(std::string_view text, std::int32_t start, std::int32_t end) {
    const std::vector<std::size_t> starts = characterStarts(text);
    const auto count = static_cast<std::int32_t>(starts.size() - 1);
    // Both ends are clamped before they index starts, whose valid indexes run from 0 to count. For
    // "aé", start 1 and end -1 become [1, 2), which is the two bytes from offset 1 to offset 3. An
    // empty or reversed range returns before any indexing.
    if (end < 0 || end > count) end = count;
    if (start < 0) start = 0;
    if (start >= end) return "";
    return std::string(text.substr(starts[static_cast<std::size_t>(start)],
                                   starts[static_cast<std::size_t>(end)] - starts[static_cast<std::size_t>(start)]));
}

std::int32_t characterCount(std::string_view text) { return static_cast<std::int32_t>(characterStarts(text).size() - 1); }

// --- Accessible ---------------------------------------------------------------------------------

int getName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    return sd_bus_message_append(reply, "s", nameOf(*ref.tree, ref.node).c_str());
}

int getEmpty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "");
}

// Parents are fixed below the application. The application's own parent is the desktop reference
// given to setDesktop(), which exists only once the tree is embedded; until then the null
// reference goes out.
int getParent(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    const AtspiTree& tree = *ref.tree;
    switch (ref.node) {
    case Node::Application:
        return tree.embedded() ? appendRef(reply, tree.desktopName(), tree.desktopPath().c_str()) : appendNullRef(reply);
    case Node::Frame: return appendNodeRef(reply, tree, Node::Application);
    default: return appendNodeRef(reply, tree, Node::Frame);
    }
}

int getChildCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(childrenOf(*ref.tree, ref.node).size()));
}

// Looks the index up in a freshly built child list, so a hidden window has no child 0. A negative
// index or one past the end is answered with the null reference, not with an error. The sign is
// tested before the cast, since a negative number would turn into a huge unsigned one.
int childAtIndex(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t index = 0;
    if (const int r = sd_bus_message_read(call, "i", &index); r < 0) return r;
    const auto& ref = refOf(userdata);
    const std::vector<Node> children = childrenOf(*ref.tree, ref.node);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) {
        r = index >= 0 && static_cast<std::size_t>(index) < children.size()
                ? appendNodeRef(reply, *ref.tree, children[static_cast<std::size_t>(index)])
                : appendNullRef(reply);
    }
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int children(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return replyWith(
        call,
        [](sd_bus_message* reply, const AtspiTree& tree, Node node) {
            int r = sd_bus_message_open_container(reply, 'a', "(so)");
            for (const Node child : childrenOf(tree, node)) {
                // Once an append has failed, the remaining children are skipped and the array is
                // left open; the unfinished reply is then dropped by replyWith() without being
                // sent.
                if (r >= 0) r = appendNodeRef(reply, tree, child);
            }
            return r >= 0 ? sd_bus_message_close_container(reply) : r;
        },
        refOf(userdata));
}

// The inverse of the order in childrenOf(). The application answers -1, as its place among the
// desktop's children is not known here.
int indexInParent(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    std::int32_t index = -1;
    if (ref.node == Node::Frame || ref.node == Node::Status) index = 0;
    if (ref.node == Node::Bar) index = 1;
    if (ref.node == Node::Hint) index = 2;
    return sd_bus_reply_method_return(call, "i", index);
}

// Ties the status label and the bar together in both directions: Status is the label for Bar, and
// Bar is labelled by Status. The bar's own name is empty, so this relation is how a reader finds a
// name for it. Frame, hint and application answer with an empty array.
int relationSet(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return replyWith(
        call,
        [](sd_bus_message* reply, const AtspiTree& tree, Node node) {
            int r = sd_bus_message_open_container(reply, 'a', "(ua(so))");
            if (r >= 0 && (node == Node::Status || node == Node::Bar)) {
                const bool label = node == Node::Status;
                // Containers nest as array, struct, inner array of targets, and have to be closed
                // in the reverse order. The two closes below end the inner array and the struct;
                // the outer array is closed for every node at the return.
                r = sd_bus_message_open_container(reply, 'r', "ua(so)");
                if (r >= 0) r = sd_bus_message_append(reply, "u", label ? kRelationLabelFor : kRelationLabelledBy);
                if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(so)");
                if (r >= 0) r = appendNodeRef(reply, tree, label ? Node::Bar : Node::Status);
                if (r >= 0) r = sd_bus_message_close_container(reply);
                if (r >= 0) r = sd_bus_message_close_container(reply);
            }
            return r >= 0 ? sd_bus_message_close_container(reply) : r;
        },
        refOf(userdata));
}

int getRole(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "u", roleOf(refOf(userdata).node));
}

int roleName(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "s", roleNameOf(refOf(userdata).node));
}

// The wire format is an array of two 32-bit words, low word first. For a visible bar with unknown
// progress the low word is 0x43000100 (bits 8, 24, 25 and 30) and the high word is 1, because
// state 32 is bit 0 of the second word.
int getState(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    const std::uint64_t states = statesOf(*ref.tree, ref.node);
    return sd_bus_reply_method_return(call, "au", 2, static_cast<std::uint32_t>(states & 0xFFFFFFFFU),
                                      static_cast<std::uint32_t>(states >> 32));
}

// The 0 is the number of dictionary entries that follow, which is how sd-bus takes an array in a
// variable argument list. The method also serves the default attribute calls of the Text
// interface.
int emptyAttributes(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "a{ss}", 0); }

int application(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return replyWith(
        call, [](sd_bus_message* reply, const AtspiTree& tree, Node) { return appendNodeRef(reply, tree, Node::Application); },
        refOf(userdata));
}

// Has to match what the constructor registers on each path. An interface named here but not
// registered would make a client's next call fail, and one registered but not named would go
// unnoticed by clients that ask first.
int interfaces(sd_bus_message* call, void* userdata, sd_bus_error*) {
    switch (refOf(userdata).node) {
    case Node::Application: return sd_bus_reply_method_return(call, "as", 2, kAccessible, kApplication);
    case Node::Frame: return sd_bus_reply_method_return(call, "as", 2, kAccessible, kComponent);
    case Node::Bar: return sd_bus_reply_method_return(call, "as", 3, kAccessible, kComponent, kValue);
    default: return sd_bus_reply_method_return(call, "as", 3, kAccessible, kComponent, kText);
    }
}

// Shared by the application, the frame, the labels and the bar; userdata tells the handlers which
// one was called. The signature strings have to agree with what each handler reads and appends.
// Properties marked constant may be cached by clients, so Name, Parent and ChildCount, which can
// change, carry no such flag. The unprivileged flag opens a method to ordinary callers.
const sd_bus_vtable kAccessibleTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", getName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", getEmpty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Parent", "(so)", getParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", getChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", getEmpty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AccessibleId", "s", getEmpty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", childAtIndex, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", children, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", indexInParent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", relationSet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", getRole, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", roleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", roleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", getState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", emptyAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", application, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", interfaces, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// --- Application --------------------------------------------------------------------------------

int getToolkit(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "lumen");
}
int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", LUMEN_VERSION);
}
int getAtspiVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "2.1");
}
int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", refOf(userdata).tree->id);
}
// The registry numbers each application it embeds by setting this.
int setId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
    // Writes straight into the tree's id, which getId() reads back. The type matches the "i" in
    // the vtable, so the read needs a 32-bit integer as its target.
    return sd_bus_message_read(value, "i", &refOf(userdata).tree->id);
}
// Answers both GetLocale and GetApplicationBusAddress, which share the reply type "s". The
// argument of GetLocale is not read.
int locale(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "s", ""); }

const sd_bus_vtable kApplicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", getToolkit, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", getAtspiVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", getId, setId, 0, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocale", "u", "s", locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// --- Component ----------------------------------------------------------------------------------

bool inside(const Rect& r, std::int32_t x, std::int32_t y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The point and the box have to be in the same coordinate system, so the caller's coordinate type
// goes to extentsOf() and the point is used as it came.
int contains(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t coordType = 0;
    if (const int r = sd_bus_message_read(call, "iiu", &x, &y, &coordType); r < 0) return r;
    const auto& ref = refOf(userdata);
    return sd_bus_reply_method_return(call, "b", static_cast<int>(inside(extentsOf(*ref.tree, ref.node, coordType), x, y)));
}

// Tests the direct children only, in the order of childrenOf(), and the first hit wins. The labels
// and the bar have no children and so answer with the null reference. The point is compared with
// each child's box in the coordinate type the caller named.
int accessibleAtPoint(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t coordType = 0;
    if (const int r = sd_bus_message_read(call, "iiu", &x, &y, &coordType); r < 0) return r;
    const auto& ref = refOf(userdata);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    bool found = false;
    for (const Node child : childrenOf(*ref.tree, ref.node)) {
        // The found flag keeps a second reference from being appended, since the reply has room
        // for exactly one. After a failed append found is also set, but the negative r stops both
        // the null reference and the send.
        if (r >= 0 && !found && inside(extentsOf(*ref.tree, child, coordType), x, y)) {
            r = appendNodeRef(reply, *ref.tree, child);
            found = true;
        }
    }
    if (r >= 0 && !found) r = appendNullRef(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int extents(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::uint32_t coordType = 0;
    if (const int r = sd_bus_message_read(call, "u", &coordType); r < 0) return r;
    const auto& ref = refOf(userdata);
    const Rect e = extentsOf(*ref.tree, ref.node, coordType);
    return sd_bus_reply_method_return(call, "(iiii)", e.x, e.y, e.width, e.height);
}

int position(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::uint32_t coordType = 0;
    if (const int r = sd_bus_message_read(call, "u", &coordType); r < 0) return r;
    const auto& ref = refOf(userdata);
    const Rect e = extentsOf(*ref.tree, ref.node, coordType);
    return sd_bus_reply_method_return(call, "ii", e.x, e.y);
}

int size(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    // Any coordinate type would do, because only x and y depend on it.
    const Rect e = extentsOf(*ref.tree, ref.node, 1);
    return sd_bus_reply_method_return(call, "ii", e.width, e.height);
}

int layer(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "u", refOf(userdata).node == Node::Frame ? kLayerWindow : kLayerWidget);
}

int zOrder(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "n", std::int16_t{0}); }
int noFocus(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "b", 0); }
int alpha(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "d", 1.0); }

const sd_bus_vtable kComponentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", contains, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", accessibleAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", extents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", position, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", size, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", layer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", zOrder, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", noFocus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", alpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// --- Text ---------------------------------------------------------------------------------------

int getCharacterCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    return sd_bus_message_append(reply, "i", characterCount(textOf(*ref.tree, ref.node)));
}
int getCaretOffset(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", std::int32_t{-1});  // a label has no caret
}

// Start and end count characters, as AT-SPI demands, and characters() turns them into byte
// offsets, so a cut can't fall inside a UTF-8 sequence. An end of -1 asks for the rest of the
// text.
int getText(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t start = 0;
    std::int32_t end = -1;
    if (const int r = sd_bus_message_read(call, "ii", &start, &end); r < 0) return r;
    const auto& ref = refOf(userdata);
    return sd_bus_reply_method_return(call, "s", characters(textOf(*ref.tree, ref.node), start, end).c_str());
}

// The character at `offset` for a character boundary, the whole line for any larger one (a
// label of one line is one word run, sentence, line and paragraph as far as a reader needs).
int textAt(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t offset = 0;
    std::uint32_t granularity = 0;
    if (const int r = sd_bus_message_read(call, "iu", &offset, &granularity); r < 0) return r;
    const auto& ref = refOf(userdata);
    const std::string text = textOf(*ref.tree, ref.node);
    const std::int32_t count = characterCount(text);
    // This check comes first so that offset + 1 below is at most count. Empty text has a count of
    // 0 and therefore always ends here. For "Ready", offset 4 with granularity 0 gives "y", 4, 5,
    // and any other granularity gives "Ready", 0, 5.
    if (offset < 0 || offset >= count) return sd_bus_reply_method_return(call, "sii", "", 0, 0);
    if (granularity == 0) return sd_bus_reply_method_return(call, "sii", characters(text, offset, offset + 1).c_str(), offset, offset + 1);
    return sd_bus_reply_method_return(call, "sii", text.c_str(), 0, count);
}

int nothingAround(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "sii", "", 0, 0); }

int characterAt(sd_bus_message* call, void* userdata, sd_bus_error*) {
    std::int32_t offset = 0;
    if (const int r = sd_bus_message_read(call, "i", &offset); r < 0) return r;
    const auto& ref = refOf(userdata);
    const std::string one = characters(textOf(*ref.tree, ref.node), offset, offset + 1);
    std::int32_t code = 0;
    if (one.size() == 1) code = static_cast<unsigned char>(one[0]);
    // A two-byte UTF-8 sequence keeps five bits in its first byte and six in the second. For "é",
    // C3 A9, that is 3 shifted left by 6, or 192, combined with 41, which gives 233 (U+00E9).
    if (one.size() == 2) code = ((static_cast<unsigned char>(one[0]) & 0x1F) << 6) | (static_cast<unsigned char>(one[1]) & 0x3F);
    return sd_bus_reply_method_return(call, "i", code);
}

int noSelections(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "i", 0); }
int noSelection(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "ii", 0, 0); }
int noCaret(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "b", 0); }
int noAttribute(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "s", ""); }
int noOffset(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "i", -1); }

// The text has no attributes, so one run covers it from end to end whatever offset was asked for.
// Of the two zeros, the first is the number of dictionary entries and the second is the start of
// the run.
int attributeRun(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    return sd_bus_reply_method_return(call, "a{ss}ii", 0, 0, characterCount(textOf(*ref.tree, ref.node)));
}

int textExtents(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const auto& ref = refOf(userdata);
    const Rect e = extentsOf(*ref.tree, ref.node, kCoordScreen);
    return sd_bus_reply_method_return(call, "iiii", e.x, e.y, e.width, e.height);
}

// Registered for the two labels only, which is why textOf() needs to tell no more than Hint from
// Status. Several methods share a handler where their reply types are the same; such a handler
// reads only the arguments common to its methods, or none.
const sd_bus_vtable kTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", getCharacterCount, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", getCaretOffset, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetText", "ii", "s", getText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", noCaret, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", nothingAround, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", textAt, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", nothingAround, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", textAt, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", characterAt, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributeValue", "is", "s", noAttribute, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", attributeRun, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", emptyAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", textExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", noOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetNSelections", "", "i", noSelections, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSelection", "i", "ii", noSelection, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", textExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", attributeRun, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributeSet", "", "a{ss}", emptyAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// --- Value --------------------------------------------------------------------------------------

int getZero(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 0.0);
}
int getHundred(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 100.0);
}
// Read from the current window at the moment of the call, so a client that polls can see a newer
// value than the last paced event carried.
int getCurrent(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", progressPercent(refOf(userdata).tree->window().record));
}

// The minimum and the increment share one getter. The range of 0 to 100 fits the percentage that
// CurrentValue returns and that the value events carry.
const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", getZero, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumValue", "d", getHundred, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumIncrement", "d", getZero, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CurrentValue", "d", getCurrent, 0, 0),
    SD_BUS_VTABLE_END};

// --- Cache: clients may ask; the tree is small enough to read object by object ---------------

int cacheItems(sd_bus_message* call, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    // An array without elements still carries its full element type, which has to equal the one in
    // the vtable below.
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

const sd_bus_vtable kCacheTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", cacheItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

// Registers every object on the bus. The vtables hold the addresses of refs_ entries, and those
// entries point back at this object, so the tree has to stay at the same address while it is
// registered.
AtspiTree::AtspiTree(sd_bus* bus) : bus_(bus) {
    for (int i = 0; i < 5; ++i) refs_[static_cast<std::size_t>(i)] = Ref{this, static_cast<Node>(i)};
    const char* unique = nullptr;
    // Every reference handed out needs the unique name, so without one nothing is registered. The
    // string belongs to the bus, hence the copy into uniqueName_.
    if (sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr) return;
    uniqueName_ = unique;
    std::size_t slot = 0;
    // Each call uses up one place in slots_. A full registration takes 14: two for the
    // application, two for each of the other four nodes, two Text, one Value and one cache.
    const auto add = [&](Node node, const char* interface, const sd_bus_vtable* table) {
        return sd_bus_add_object_vtable(bus, &slots_[slot++], pathOf(node), interface, table,
                                        &refs_[static_cast<std::size_t>(node)]) >= 0;
    };
    // The && chain stops at the first failure, and ok_ becomes true only if all the vtables were
    // added. Slots obtained before a failure stay in slots_ and are released by the destructor.
    bool all = add(Node::Application, kAccessible, kAccessibleTable) && add(Node::Application, kApplication, kApplicationTable);
    for (const Node node : {Node::Frame, Node::Status, Node::Bar, Node::Hint}) {
        all = all && add(node, kAccessible, kAccessibleTable) && add(node, kComponent, kComponentTable);
    }
    all = all && add(Node::Status, kText, kTextTable) && add(Node::Hint, kText, kTextTable) &&
          add(Node::Bar, kValue, kValueTable);
    all = all && sd_bus_add_object_vtable(bus, &slots_[slot++], kCachePath, "org.a11y.atspi.Cache", kCacheTable,
                                          nullptr) >= 0;
    ok_ = all;
}

AtspiTree::~AtspiTree() {
    // Dropping a slot takes its vtable off the bus, so no later call can reach a handler with a
    // pointer into this object.
    for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
}

void AtspiTree::setDesktop(std::string name, std::string path) {
    // The pair that getParent() hands out as the application's parent once embedded() holds.
    desktopName_ = std::move(name);
    desktopPath_ = std::move(path);
    // What happened before the registry knew us is read from the objects; focus is told again,
    // since a screen reader that missed the activation does not look at the window at all.
    valuePacer_ = EventPacer{1000};
    textPacer_ = EventPacer{1000};
    if (window_.focused) tellFocus();
}

// Takes the new state and reports what differs from the old one. The first call only fills in
// window_ and status_: there is nothing to compare with, so no event is sent and no pacer is
// marked.
void AtspiTree::update(const AccessibleWindow& window, std::uint64_t nowMs) {
    const AccessibleWindow before = window_;
    const bool first = !told_;
    // Stored before anything is sent, because tellFocus(), tellVisibility() and sendDue() read
    // window_ and not the argument. The copy in before is what still allows the comparison.
    window_ = window;
    told_ = true;
    std::string status = accessibleStatusText(window.record);
    if (status != status_) {
        status_ = std::move(status);
        if (!first) textPacer_.changed();
    }
    if (first) return;
    const bool wasKnown = progressKnown(before.record);
    const bool known = progressKnown(window.record);
    // Only marks the value as changed; sendDue() at the end of this call sends it if it is due.
    // The switch between known and unknown progress counts as a change even when the percentage is
    // the same.
    if (progressPercent(before.record) != progressPercent(window.record) || wasKnown != known) valuePacer_.changed();
    if (wasKnown != known) {
        const std::int32_t none = 0;
        // Not paced, unlike the value. The first detail is 1 when the state is gained and 0 when
        // it is lost, so progress that becomes known sends 0. This agrees with the bit statesOf()
        // now reports.
        emit(Node::Bar, kEventObject, "StateChanged", "indeterminate", known ? 0 : 1, 0, 'i', &none);
    }
    if (before.visible != window.visible) tellVisibility();
    if (before.focused != window.focused) tellFocus();
    // Comes last so that text or value changes marked above can leave within the same call.
    sendDue(nowMs);
}

// Sends the text and value changes that are due. The content is taken at the moment of sending: if
// progress goes from 40 to 41, 42 and 43 before the pacer is due, a single event with 43 goes out.
void AtspiTree::sendDue(std::uint64_t nowMs) {
    if (textPacer_.due(nowMs)) {
        emit(Node::Status, kEventObject, "PropertyChange", "accessible-name", 0, 0, 's', status_.c_str());
        // Orca 45 and later speak an announcement wherever the focus is; older ones ignore it.
        if (!status_.empty()) emit(Node::Status, kEventObject, "Announcement", "", kLivePolite, 0, 's', status_.c_str());
        // Marked as sent even if emit() dropped the events because the application was not
        // embedded yet; setDesktop() starts with fresh pacers later.
        textPacer_.sent(nowMs);
    }
    if (valuePacer_.due(nowMs)) {
        const double value = progressPercent(window_.record);
        emit(Node::Bar, kEventObject, "PropertyChange", "accessible-value", 0, 0, 'd', &value);
        valuePacer_.sent(nowMs);
    }
}

// The earlier of the two pacers' times, so a caller that waits for it and then calls sendDue()
// serves both.
std::uint64_t AtspiTree::nextDue() const noexcept { return std::min(valuePacer_.nextDue(), textPacer_.nextDue()); }

// Tells the same change twice, as a window event with the title and as the frame's active state,
// since clients may listen for either. It reads window_, so that has to be up to date before the
// call.
void AtspiTree::tellFocus() {
    const std::int32_t none = 0;
    emit(Node::Frame, kEventWindow, window_.focused ? "Activate" : "Deactivate", "", 0, 0, 's', kWindowTitle);
    emit(Node::Frame, kEventObject, "StateChanged", "active", window_.focused ? 1 : 0, 0, 'i', &none);
}

// The application gains or loses its only child, matching what childrenOf() now returns, and the 0
// in the first detail is that child's index. The frame's showing and visible states follow, as
// statesOf() sets these two together.
void AtspiTree::tellVisibility() {
    const std::int32_t none = 0;
    const int on = window_.visible ? 1 : 0;
    const Node frame = Node::Frame;
    emit(Node::Application, kEventObject, "ChildrenChanged", window_.visible ? "add" : "remove", 0, 0, 'r', &frame);
    emit(Node::Frame, kEventObject, "StateChanged", "showing", on, 0, 'i', &none);
    emit(Node::Frame, kEventObject, "StateChanged", "visible", on, 0, 'i', &none);
}

// One AT-SPI event, (siiva{sv}) from the object's own path. Nothing goes out before the registry
// has embedded the application: no client could place it yet.
void AtspiTree::emit(Node from, const char* interface, const char* member, const char* detail, std::int32_t detail1,
                     std::int32_t detail2, char type, const void* value) {
    if (!embedded()) return;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_signal(bus_, &m, pathOf(from), interface, member);
    if (r >= 0) r = sd_bus_message_append(m, "sii", detail, detail1, detail2);
    if (r >= 0) {
        // The type letter decides how the untyped pointer is read, so the two have to match: a C
        // string for 's', a double for 'd', a 32-bit integer for 'i'. Any other letter, such as
        // the 'r' used for child changes, means a Node, which goes out as a reference. The pointer
        // is only read during this call, so callers can pass the address of a local.
        switch (type) {
        case 's': r = sd_bus_message_append(m, "v", "s", static_cast<const char*>(value)); break;
        case 'd': r = sd_bus_message_append(m, "v", "d", *static_cast<const double*>(value)); break;
        case 'i': r = sd_bus_message_append(m, "v", "i", *static_cast<const std::int32_t*>(value)); break;
        default: {
            const Node node = *static_cast<const Node*>(value);
            r = sd_bus_message_append(m, "v", "(so)", uniqueName_.c_str(), pathOf(node));
        }
        }
    }
    // The event signature ends in a dictionary of properties, which has to be present even when it
    // holds no entries.
    if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
    // The result is not used: an event that can't be sent is lost, and the state it described can
    // still be read from the objects.
    if (r >= 0) sd_bus_send(bus_, m, nullptr);
    sd_bus_message_unref(m);
}

}  // namespace lumen::startup
