// The plug-in entry-point table: members found by declaration text.
#include "core.h"

#include <rb/entrypoints.h>
#include <rb/host.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace rb {

namespace {

// Unknown texts get a trap each, so the trap can name its text when called.
constexpr size_t kTraps = 512;
// Slot i holds the text that trap<i> reports; only the first gTrapsUsed slots are filled, and a
// slot keeps its text for the rest of the process.
std::array<std::string, kTraps> gTrapTexts;
size_t gTrapsUsed = 0;

void raiseMissing(const std::string &text) {
    ObjRef e = newException("RuntimeError", "Plug-in member not available: " + text, -1);
    setPending(e.get());
}

// Each instantiation has its own address, so an entry's index in gTraps leads back to its text; it
// sets a pending RuntimeError rather than throwing and hands the caller 0.
template <size_t I> intptr_t trap() {
    raiseMissing(gTrapTexts[I]);
    return 0;
}

// Past the last trap, every further unknown text shares this one.
intptr_t sharedTrap() {
    raiseMissing("(one of many unknown members)");
    return 0;
}

// Expands to the addresses of trap<0> through trap<kTraps-1>, in index order, so gTraps[i] is
// trap<i>.
template <size_t... I> constexpr std::array<void *, kTraps> makeTraps(std::index_sequence<I...>) {
    return {reinterpret_cast<void *>(&trap<I>)...};
}
const std::array<void *, kTraps> gTraps = makeTraps(std::make_index_sequence<kTraps>{});

// The same unknown text always gets the same trap, found by a linear search; with all 512 slots
// taken, a 513th new text gets sharedTrap, whose error cannot name it.
void *trapFor(const std::string &text) {
    for (size_t i = 0; i < gTrapsUsed; ++i)
        if (gTrapTexts[i] == text) return gTraps[i];
    if (gTrapsUsed == kTraps) return reinterpret_cast<void *>(&sharedTrap);
    gTrapTexts[gTrapsUsed] = text;
    return gTraps[gTrapsUsed++];
}

// A member of `cls` named by `rest` (the text after "Class.").
void *lookupMember(const ClassInfo *cls, const std::string &rest) {
    // The "__init" and "__exit" texts are answered only for classes that have a def.
    if (cls->def) {
        if (rest == "__init") return reinterpret_cast<void *>(cls->def->constructor);
        if (rest == "__exit") return reinterpret_cast<void *>(cls->def->destructor);
    }
    // An exact declaration match wins over any accessor reading of the text.
    for (const MethodInfo &m : cls->methods)
        if (m.declaration == rest) return m.function;
    auto endsWith = [&](const char *suffix) {
        size_t n = std::char_traits<char>::length(suffix);
        // The text must be longer than the suffix, so a bare ".Get" leaves no name and never
        // matches.
        return rest.size() > n && rest.compare(rest.size() - n, n, suffix) == 0;
    };
    // A method's own setter comes first: "Size(i As Integer).Set" looks for the declaration
    // "Size(i As Integer)".
    if (endsWith(".Set")) {
        std::string decl = rest.substr(0, rest.size() - 4);
        for (const MethodInfo &m : cls->methods)
            if (m.declaration == decl && m.setter) return m.setter;
    }
    if (endsWith(".Get") || endsWith(".Set")) {
        std::string name = rest.substr(0, rest.size() - 4);
        bool get = endsWith(".Get");
        for (const PropertyInfo &p : cls->properties) {
            if (p.name != name) continue;
            void *fn = get ? p.getter : p.setter;
            // An accessor that is REALstandardGetter does not count as found; the search goes on,
            // and may end in the global functions or a trap.
            if (fn && fn != REALstandardGetter) return fn;
        }
    }
    return nullptr;
}

// The class a "Class.member" text names, and the member's part of it; nullptr
// for a global function's text or a class that is not loaded.
const ClassInfo *classOf(const std::string &text, std::string &rest) {
    size_t dot = text.find('.');
    size_t stop = text.find_first_of("( ");
    // The dot must come before any '(' or space: in "Make(x As A.B)" the '(' is at 4 and the dot
    // at 11, so the text is a global function's.
    if (dot == std::string::npos || dot == 0 || (stop != std::string::npos && stop < dot)) return nullptr;
    std::string clsName = text.substr(0, dot);
    rest = text.substr(dot + 1);
    // findClass's class is taken only when its name is exactly the text's; "application" always
    // means the application class.
    const ClassInfo *cls = clsName == "application" ? core::classes().application : findClass(clsName);
    return cls && (cls->name == clsName || cls == core::classes().application) ? cls : nullptr;
}

// The type a loaded plug-in declares for the property whose getter or setter
// `text` names; empty when no loaded plug-in has one.
std::string declaredPropertyType(const std::string &text) {
    std::string rest;
    const ClassInfo *cls = classOf(text, rest);
    if (!cls || rest.size() <= 4) return {};
    std::string tail = rest.substr(rest.size() - 4), name = rest.substr(0, rest.size() - 4);
    if (tail != ".Get" && tail != ".Set") return {};
    for (const PropertyInfo &p : cls->properties) {
        void *fn = tail == ".Get" ? p.getter : p.setter;
        if (p.name == name && fn && fn != REALstandardGetter) return p.type;
    }
    return {};
}

}  // namespace

void *lookupDeclared(std::string_view textView, std::string_view type, const decl::Signature &sig,
                     std::string_view calledAs) {
    std::string text(textView);
    // A loaded plug-in's declared property type takes precedence over the caller's type in the
    // parse.
    std::string declared = declaredPropertyType(text);
    if (declared.empty()) declared = type;
    decl::Signature read = decl::parse(text, declared);
    if (!(read == sig)) {
        std::string why = text + " is not declared like " + std::string(calledAs);
        // The error names both types when the text parses as a property but the declared type and
        // the caller's differ.
        if (read.ok && read.form == decl::Form::Property && !type.empty() && !decl::sameWord(declared, type))
            why = text + ": its plug-in declares the property " + declared + ", not " + std::string(type);
        throw std::logic_error(why);
    }
    return RuntimeLookupPluginEntrypoint(text.c_str());
}

bool isTrap(void *entry) {
    // Any of the 512 traps counts, used or not, as does sharedTrap.
    if (entry == reinterpret_cast<void *>(&sharedTrap)) return true;
    for (void *t : gTraps)
        if (t == entry) return true;
    return false;
}

void detail::missingEntry() { raise("RuntimeError", "Plug-in member not available", -1); }

}  // namespace rb

extern "C" void **RuntimeAllocatePluginEntrypointsTable(int n) {
    // n of zero or less still gives a one-slot table, every slot null.
    return static_cast<void **>(std::calloc(size_t(n > 0 ? n : 1), sizeof(void *)));
}

extern "C" void *RuntimeLookupPluginEntrypoint(const char *textPtr) {
    using namespace rb;
    // A null text is treated as the empty text and gets its own trap.
    if (!textPtr) return trapFor("");
    std::string text = textPtr;
    void *found = nullptr;
    std::string rest;
    if (const ClassInfo *cls = classOf(text, rest)) found = lookupMember(cls, rest);
    if (!found) found = findGlobalMethod(text);
    return found ? found : trapFor(text);
}
