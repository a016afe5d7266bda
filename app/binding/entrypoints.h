// The plug-in entry-point table: every plug-in member the application may
// call, bound once at start-up by its declaration text, in list order. A call
// goes through the slot of its text. ENTRY("...") checks at compile time that
// the text is in the list and gives the slot's entry typed from the text (and,
// for a property, from its declared type): rb::call through it takes the
// member's declared parameters and gives its declared result, and a call with
// other types or another count does not build.
//
// The texts are not written here: they come from the plug-ins' member tables
// (avc/members.def, graphicsplugin/members.def and
// grabber/outside_members.def), put in binding order below.
#pragma once

#include <rb/entrypoints.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace tavrin {

namespace detail {

// A binding text of a plug-in class and what orders it within its class:
// constructor and destructor, the methods, the setters of method-style
// properties, then the properties (getter before setter), each kind in
// record order. A property's getter and setter carry the property's declared
// type, which their text does not say.
enum TextRank { kLifecycle, kMethod, kMethodSetter, kProperty };
struct PluginText {
    std::string_view cls;
    TextRank rank;
    std::string_view text;
    std::string_view type = {};
};

inline constexpr PluginText kAvcTexts[] = {
#include "plugin_texts.inc"
#include "avc/members.def"
};

inline constexpr PluginText kGraphicsTexts[] = {
#include "plugin_texts.inc"
#include "graphicsplugin/members.def"
};

// The outside classes' texts by group of the binding list (see below).
inline constexpr PluginText kControlsTexts[] = {
#include "plugin_texts.inc"
#define PLUGIN_GLOBAL(decl, fn) {"", kMethod, decl},
#define PLUGIN_SECTION OUTSIDE_CONTROLS
#include "grabber/outside_members.def"
#undef PLUGIN_SECTION
};

inline constexpr PluginText kAppExtensionTexts[] = {
#define PLUGIN_EXTENSION_METHOD(cls, decl, fn) {#cls, kMethod, #cls "." decl},
#define PLUGIN_SECTION OUTSIDE_APPEXT
#include "grabber/outside_members.def"
#undef PLUGIN_SECTION
};

inline constexpr PluginText kGeometryTexts[] = {
#include "plugin_texts.inc"
#define PLUGIN_SECTION OUTSIDE_GEOMETRY
#include "grabber/outside_members.def"
#undef PLUGIN_SECTION
};

inline constexpr PluginText kGrabberTexts[] = {
#include "plugin_texts.inc"
#define PLUGIN_SECTION OUTSIDE_GRABBER
#include "grabber/outside_members.def"
#undef PLUGIN_SECTION
};

// A plug-in's rows in binding order: its classes in table order, each
// class's texts by rank, rows of one rank in table order.
template <size_t N> constexpr std::array<PluginText, N> rowsInBindingOrder(const PluginText (&rows)[N]) {
    std::array<size_t, N> classOf{}, order{};
    for (size_t i = 0; i < N; ++i) {
        classOf[i] = i == 0 ? 0 : classOf[i - 1] + (rows[i].cls != rows[i - 1].cls);
        order[i] = i;
    }
    auto before = [&](size_t a, size_t b) {
        return classOf[a] != classOf[b] ? classOf[a] < classOf[b] : rows[a].rank < rows[b].rank;
    };
    for (size_t i = 1; i < N; ++i)  // insertion sort: stable
        for (size_t j = i; j > 0 && before(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    std::array<PluginText, N> sorted{};
    for (size_t i = 0; i < N; ++i) sorted[i] = rows[order[i]];
    return sorted;
}

// A plug-in's texts in binding order.
template <size_t N> constexpr std::array<std::string_view, N> inBindingOrder(const PluginText (&rows)[N]) {
    std::array<PluginText, N> sorted = rowsInBindingOrder(rows);
    std::array<std::string_view, N> texts{};
    for (size_t i = 0; i < N; ++i) texts[i] = sorted[i].text;
    return texts;
}

inline constexpr size_t kTextCount = 1 + std::size(kControlsTexts) + std::size(kAvcTexts) +
                                     std::size(kAppExtensionTexts) + std::size(kGeometryTexts) +
                                     std::size(kGraphicsTexts) + std::size(kGrabberTexts);

// "_", the framework's control plug-ins and EncodeBase64, AVC and
// FWNotification, the application extension, the geometry classes, the
// graphics classes, then the grabber classes.
constexpr std::array<PluginText, kTextCount> bindingList() {
    std::array<PluginText, kTextCount> list{};
    size_t n = 0;
    list[n++] = {"", kMethod, "_"};
    for (const PluginText &row : rowsInBindingOrder(kControlsTexts)) list[n++] = row;
    for (const PluginText &row : rowsInBindingOrder(kAvcTexts)) list[n++] = row;
    for (const PluginText &row : rowsInBindingOrder(kAppExtensionTexts)) list[n++] = row;
    for (const PluginText &row : rowsInBindingOrder(kGeometryTexts)) list[n++] = row;
    for (const PluginText &row : rowsInBindingOrder(kGraphicsTexts)) list[n++] = row;
    for (const PluginText &row : rowsInBindingOrder(kGrabberTexts)) list[n++] = row;
    return list;
}

inline constexpr std::array<PluginText, kTextCount> kRows = bindingList();

template <std::string_view PluginText::*Field> constexpr std::array<std::string_view, kTextCount> column() {
    std::array<std::string_view, kTextCount> out{};
    for (size_t i = 0; i < kTextCount; ++i) out[i] = kRows[i].*Field;
    return out;
}

inline constexpr std::array<std::string_view, kTextCount> kTexts = column<&PluginText::text>();
inline constexpr std::array<std::string_view, kTextCount> kTypes = column<&PluginText::type>();

// Every text is one whose call can be typed (rb/declaration.h).
constexpr bool everyTextIsRead() {
    for (size_t i = 0; i < kTextCount; ++i)
        if (!rb::decl::parse(kTexts[i], kTypes[i]).ok) return false;
    return true;
}
static_assert(everyTextIsRead(), "a binding text whose form the binding does not know");

constexpr int slotOf(std::string_view text) {
    for (size_t i = 0; i < kTexts.size(); ++i)
        if (kTexts[i] == text) return int(i);
    return -1;
}
}  // namespace detail

inline constexpr int kEntrypointCount = int(detail::kTextCount);

// The table; filled by initPluginEntrypoints.
extern void **__plugin_entrypoints;

// Allocates the table and looks up every text in list order.
void _InitPluginEntrypoints();

namespace detail {
// The member of a text of the list, typed from its declaration.
template <rb::Text T> constexpr int checkedSlot() {
    constexpr int slot = slotOf(T.view());
    static_assert(slot >= 0, "not a text of the binding list");
    return slot;
}
template <rb::Text T> using MemberOf =
    rb::Member<T, rb::Text<kTypes[size_t(checkedSlot<T>())].size() + 1>(kTypes[size_t(checkedSlot<T>())])>;
}  // namespace detail

// The entry of a text of the list, from the table.
template <rb::Text T> inline detail::MemberOf<T> entry() {
    return {__plugin_entrypoints ? __plugin_entrypoints[detail::checkedSlot<T>()] : nullptr};
}

namespace detail {
// The declared type the list gives a property's text; empty for any other.
inline std::string_view listedType(std::string_view text) {
    int slot = slotOf(text);
    return slot < 0 ? std::string_view() : kTypes[size_t(slot)];
}
// The member of a text known where the call is written: a text of the list
// is typed from the list (a Type given besides must read the same), any
// other from itself and, for a property, Type.
template <rb::Text T, rb::Text Type, bool Listed = (slotOf(T.view()) >= 0)> struct Known {
    using Member = rb::Member<T, Type>;
};
template <rb::Text T, rb::Text Type> struct Known<T, Type, true> {
    using Member = MemberOf<T>;
    static_assert(Type.view().empty() || rb::decl::parse(T.view(), Type.view()) == Member::sig,
                  "a property type that is not the one the binding list declares");
};
template <rb::Text T, rb::Text Type> using KnownMember = typename Known<T, Type>::Member;
}  // namespace detail

// The two ways to reach a member without the table (the plug-ins' and the
// runtime's tests, the benchmarks), on the same rules as the table's: the
// member is looked up in the loaded plug-ins now, and a property whose plug-in
// declares another type than the call is typed with fails the lookup
// (std::logic_error) before anything is called.
//
// A text known where the call is written: lookup<"AVC.PlayForward()">().
// A property of a class the list does not have takes its type besides:
// lookup<"Widget.Value.Get", "integer">().
template <rb::Text T, rb::Text Type = ""> detail::KnownMember<T, Type> lookup() {
    std::string_view listed = detail::listedType(T.view());
    return {rb::lookupDeclared(T.view(), listed.empty() ? Type.view() : listed, detail::KnownMember<T, Type>::sig,
                               T.view())};
}

// A text chosen at run time, typed like the member Like (a text known here,
// as for lookup): the text's declaration, a property's type from its
// plug-in's record (or the list, where no loaded plug-in has it), must take
// and give what Like's does, or std::logic_error.
template <rb::Text Like, rb::Text Type = ""> detail::KnownMember<Like, Type> lookupLike(std::string_view text) {
    return {rb::lookupDeclared(text, detail::listedType(text), detail::KnownMember<Like, Type>::sig, Like.view())};
}

}  // namespace tavrin

#define ENTRY(text) (::tavrin::entry<text>())
