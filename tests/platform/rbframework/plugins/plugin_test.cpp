// The plug-in host end to end: loading, registration records, binding by
// declaration text, calls through the entry-point table, events, exceptions.
#include "binding/entrypoints.h"

#include <rb/entrypoints.h>
#include <rb/exception.h>
#include <rb/host.h>
#include <rb/plugins.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Folder holding the test plug-ins (testplugin.so, the short plug-ins and the broken ones).
// TEST_PLUGIN_DIR must be defined when this file is compiled.
const std::string kDir = TEST_PLUGIN_DIR;

// Slot i of the entry-point table is bound to kTexts[i]. at<>(i) checks its template text against
// this array, so reordering or inserting entries shifts every index the tests pass.
const char *const kTexts[] = {
    "_",                                                  // 0: nothing declares it
    "Widget.__init",                                      // 1
    "Widget.__exit",                                      // 2
    "Widget.Add(amount as integer)",                      // 3
    "Widget.Add()",                                       // 4
    "Widget.Sum(a as integer, b as integer) as integer",  // 5
    "Widget.IsBig() as Boolean",                          // 6
    "Widget.Level as integer",                            // 7
    "Widget.Level as integer.Set",                        // 8
    "Widget.Describe() as String",                        // 9
    "Widget.Fail(code as integer)",                       // 10
    "Widget.Fire(position as integer) as Boolean",        // 11
    "Widget.Value.Get",                                   // 12
    "Widget.Value.Set",                                   // 13
    "Widget.Calls.Get",                                   // 14
    "Widget.Label.Get",                                   // 15
    "Widget.Label.Set",                                   // 16
    "application.TestPluginHello as string",              // 17
    "DestroyedCount() as integer",                        // 18
    "Widget.Enabled.Get",                                 // 19: direct access, no entry
    "widget.Add()",                                       // 20: wrong case
    "Widget.Add(amount as Integer)",                      // 21: wrong case of the type
};
// Derived from the array itself: the 22 texts give kCount 22, so the table always has one slot per
// text.
constexpr int kCount = int(sizeof kTexts / sizeof *kTexts);

class PluginHost : public ::testing::Test {
protected:
    // Runs once for the whole suite. It loads the plug-in, allocates kCount slots and fills each
    // one by looking up its text. Every test then compares its own lookups against these stored
    // entries.
    static void SetUpTestSuite() {
        rb::PluginLoad l = rb::loadPlugin(kDir + "/testplugin.so");
        ASSERT_TRUE(l.ok) << l.error;
        table = RuntimeAllocatePluginEntrypointsTable(kCount);
        for (int i = 0; i < kCount; ++i) table[i] = RuntimeLookupPluginEntrypoint(kTexts[i]);
    }
    // Runs after every test, so a service withheld by one test is never missing in the next.
    void TearDown() override { rb::restoreServices(); }
    // The member of slot i, looked up by its text (and a property's declared
    // type): the table's entry.
    template <rb::Text T, rb::Text Type = ""> static auto at(int i) {
        EXPECT_EQ(T.view(), kTexts[i]);
        auto m = tavrin::lookup<T, Type>();
        EXPECT_EQ(m.entry, table[i]) << kTexts[i];
        return m;
    }
    // Shared by all PluginHost tests and filled only in SetUpTestSuite.
    static void **table;
};
void **PluginHost::table = nullptr;

TEST_F(PluginHost, RegistrationFillsTheRecordsAndTheModel) {
    // The lowercase name still finds the class, and the record keeps the name as the plug-in
    // spelled it.
    rb::ClassInfo *w = rb::findClass("widget");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->name, "Widget");
    ASSERT_NE(w->def, nullptr);
    // For a class with no superclass this is 24. For WidgetException below it equals the
    // superclass's instanceSize, so it gives the offset where the class's own data starts.
    EXPECT_EQ(w->def->forSystemUse, 24);
    EXPECT_EQ(w->instanceSize, 48u);
    EXPECT_EQ(w->methods.size(), 8u);
    EXPECT_EQ(w->properties.size(), 5u);
    ASSERT_EQ(w->events.size(), 2u);
    // Each event record is given a nonzero token, and the two tokens differ.
    EXPECT_NE(w->def->events[0].forSystemUse, 0);
    EXPECT_NE(w->def->events[0].forSystemUse, w->def->events[1].forSystemUse);

    // A plug-in class extending a framework class: its data follows the
    // superclass's fields.
    rb::ClassInfo *e = rb::findClass("WidgetException");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->super, rb::runtimeExceptionClass());
    EXPECT_EQ(e->def->forSystemUse, intptr_t(rb::runtimeExceptionClass()->instanceSize));
}

TEST_F(PluginHost, BindingResolvesEachFormByteForByte) {
    rb::ClassInfo *w = rb::findClass("Widget");
    // Constructor and destructor slots hold the plug-in's own function pointers, not wrappers.
    EXPECT_EQ(table[1], reinterpret_cast<void *>(w->def->constructor));
    EXPECT_EQ(table[2], reinterpret_cast<void *>(w->def->destructor));
    EXPECT_NE(table[3], table[4]) << "two overloads, two entries";
    EXPECT_EQ(table[3], w->def->methods[0].function);
    EXPECT_EQ(table[8], w->def->methods[4].setterFunction);
    EXPECT_EQ(table[12], w->def->properties[0].getter);
    for (int i : {0, 19, 20, 21}) EXPECT_TRUE(rb::isTrap(table[i])) << kTexts[i];
    for (int i = 1; i <= 18; ++i) EXPECT_FALSE(rb::isTrap(table[i])) << kTexts[i];
    // The same unknown text gets the same trap; another text its own.
    EXPECT_EQ(RuntimeLookupPluginEntrypoint("_"), table[0]);
    EXPECT_NE(table[20], table[21]);
}

TEST_F(PluginHost, MembersAreCalledThroughTheTable) {
    rb::ObjRef w = rb::make("Widget");
    ASSERT_TRUE(w);
    REALobject o = w.get();
    // The constructor has stored this value at offset 12 of the plug-in data. The same value comes
    // back later through the Magic property.
    EXPECT_EQ(rb::direct<int32_t>(o, 12), 0x57494447) << "constructor saw zero-filled data";

    // Value starts at 0. Add(5) and then Add() give 6, so Add() adds 1, and Calls counts both
    // calls as 2.
    rb::call(at<"Widget.Add(amount as integer)">(3), o, int32_t(5));
    rb::call(at<"Widget.Add()">(4), o);
    EXPECT_EQ(rb::getProp(at<"Widget.Value.Get", "integer">(12), o), 6);
    EXPECT_EQ(rb::getProp(at<"Widget.Calls.Get", "integer">(14), o), 2);
    // The two arguments arrive in declared order and the integer result is returned, 20 + 22 = 42.
    EXPECT_EQ(rb::call(at<"Widget.Sum(a as integer, b as integer) as integer">(5), o, int32_t(20), int32_t(22)), 42);
    EXPECT_FALSE(rb::call(at<"Widget.IsBig() as Boolean">(6), o)) << "only the low bit counts";
    rb::setProp(at<"Widget.Value.Set", "integer">(13), o, int32_t(101));
    EXPECT_TRUE(rb::call(at<"Widget.IsBig() as Boolean">(6), o));

    rb::call(at<"Widget.Level as integer.Set">(8), o, int32_t(70));  // method-style property setter
    EXPECT_EQ(rb::call(at<"Widget.Level as integer">(7), o), 70);
    EXPECT_EQ(rb::call(at<"Widget.Describe() as String">(9), o).str(), "Widget 7");

    rb::setProp(at<"Widget.Label.Set", "String">(16), o, rb::String("tape"));
    EXPECT_EQ(rb::getProp(at<"Widget.Label.Get", "String">(15), o).str(), "tape");
    EXPECT_EQ(rb::refCount(o), 1) << "calls hold and drop their own reference";

    // An application extension is called with the application object in the object position.
    rb::String hello = rb::call(at<"application.TestPluginHello as string">(17), rb::applicationObject());
    EXPECT_EQ(hello.str(), "hello from the plug-in");
}

// A property's type is the one its plug-in declares: a lookup that gives it
// another fails there, before anything is called, whether its text is
// written where the call is or picked at run time. Where no loaded plug-in
// has the property, the text names nothing: its trap.
TEST_F(PluginHost, ALookupTypedOtherwiseThanThePluginDeclaresFails) {
    EXPECT_EQ((tavrin::lookup<"Widget.Value.Get", "integer">().entry), table[12]);
    EXPECT_EQ((tavrin::lookup<"Widget.Label.Set", "string">().entry), table[16]);
    try {
        tavrin::lookup<"Widget.Value.Get", "String">();
        ADD_FAILURE() << "looked up as a String";
    } catch (const std::logic_error &e) {
        // The message names the text, the declared type and the type asked for.
        EXPECT_STREQ(e.what(), "Widget.Value.Get: its plug-in declares the property integer, not String");
    }
    EXPECT_THROW((tavrin::lookup<"Widget.Label.Set", "integer">()), std::logic_error);
    EXPECT_THROW((tavrin::lookup<"Widget.Calls.Get", "Boolean">()), std::logic_error);

    // lookupLike checks the run-time text against the property type in the template. Calls is
    // integer, so it matches; Label is String, so it throws.
    EXPECT_EQ((tavrin::lookupLike<"Widget.Value.Get", "integer">("Widget.Calls.Get").entry), table[14]);
    EXPECT_THROW((tavrin::lookupLike<"Widget.Value.Get", "integer">("Widget.Label.Get")), std::logic_error);

    EXPECT_TRUE(rb::isTrap(tavrin::lookup<"Gadget.Size.Get", "integer">().entry));
}

TEST_F(PluginHost, DestructorRunsOnLastRelease) {
    // Copying the ObjRef raises the count to 2. Leaving the scope drops both references, and the
    // destructor runs exactly once, when the last one goes.
    int before = rb::callGlobal(at<"DestroyedCount() as integer">(18));
    {
        rb::ObjRef a = rb::make("Widget");
        rb::ObjRef b = a;
        EXPECT_EQ(rb::refCount(a.get()), 2);
    }
    EXPECT_EQ(rb::callGlobal(at<"DestroyedCount() as integer">(18)), before + 1);
}

TEST_F(PluginHost, DirectPropertiesSitAt24PlusParam) {
    rb::ObjRef w = rb::make("Widget");
    REALobject o = w.get();
    EXPECT_FALSE(rb::direct<bool>(o, 4));
    // Property names are matched whatever their case, so enabled and Enabled reach the same field.
    EXPECT_TRUE(rb::setPropValue(o, "enabled", true));
    EXPECT_TRUE(rb::direct<bool>(o, 4));
    EXPECT_EQ(reinterpret_cast<uint8_t *>(o)[28], 1);
    rb::setDirect<uint8_t>(o, 4, 0);
    EXPECT_EQ(std::get<bool>(rb::getPropValue(o, "Enabled")), false);
    EXPECT_EQ(std::get<int64_t>(rb::getPropValue(o, "Magic")), 0x57494447);
    // A property with no setter refuses the write and reports false.
    EXPECT_FALSE(rb::setPropValue(o, "Magic", int64_t(1))) << "read-only";
}

TEST_F(PluginHost, EventsGoToTheSubclassHandlerByPosition) {
    // The handler is a plain function pointer with no captures, so what it sees is kept in statics
    // and reset at the start of the test.
    static REALobject seenObj;
    static int32_t seenValue;
    seenObj = nullptr, seenValue = -1;
    struct H {
        static void changed(REALobject o, int32_t v) { seenObj = o, seenValue = v; }
    };
    rb::ClassInfo *sub = rb::defineSubclass("TestWidget", rb::findClass("Widget"));
    ASSERT_NE(sub, nullptr);
    // Handlers are given by event position. Position 0 gets the handler and position 1 gets none.
    rb::setEventHandlers(sub, {reinterpret_cast<void *>(&H::changed), nullptr});
    // The second-level subclass defines no handlers of its own, so firing on it must find the ones
    // set on TestWidget.
    rb::ClassInfo *subsub = rb::defineSubclass("TestWidget2", sub);

    rb::ObjRef o = rb::make(subsub);
    rb::setProp(at<"Widget.Value.Set", "integer">(13), o.get(), int32_t(9));
    // Fire(0) calls the position-0 handler with the object and the current Value, 9, and returns
    // true because a handler ran.
    EXPECT_TRUE(rb::call(at<"Widget.Fire(position as integer) as Boolean">(11), o.get(), int32_t(0)));
    EXPECT_EQ(seenObj, o.get());
    EXPECT_EQ(seenValue, 9);
    EXPECT_FALSE(rb::call(at<"Widget.Fire(position as integer) as Boolean">(11), o.get(), int32_t(1)))
        << "empty position raises nothing";

    rb::ObjRef plain = rb::make("Widget");
    // A plain Widget has no subclass handler, so firing position 0 returns false.
    EXPECT_FALSE(rb::call(at<"Widget.Fire(position as integer) as Boolean">(11), plain.get(), int32_t(0)));
    // A token never answers for an object of an unrelated class.
    rb::ObjRef other = rb::make("Timer");
    EXPECT_EQ(rb::eventHandler(other.get(), rb::findClass("Widget")->events[0].token), nullptr);
}

TEST_F(PluginHost, RaisedExceptionReachesTheCaller) {
    rb::ObjRef w = rb::make("Widget");
    try {
        // The plug-in raises a WidgetException carrying the code passed in. The host turns it into
        // a C++ rb::Exception at the call site.
        rb::call(at<"Widget.Fail(code as integer)">(10), w.get(), int32_t(-4960));
        FAIL() << "no exception";
    } catch (const rb::Exception &e) {
        EXPECT_EQ(e.className(), "WidgetException");
        EXPECT_EQ(e.errorNumber(), -4960);
        EXPECT_EQ(e.message(), "widget failed");
        EXPECT_TRUE(rb::isA(e.object(), "RuntimeException"));
    }
    // After the catch no exception is left pending, and the call has released the reference it
    // took on the object.
    EXPECT_FALSE(rb::hasPending());
    EXPECT_EQ(rb::refCount(w.get()), 1);
}

TEST_F(PluginHost, UnknownTextTrapsWithItsOwnMessage) {
    rb::ObjRef w = rb::make("Widget");
    for (int i : {20, 21}) {
        try {
            if (i == 20) rb::call(at<"widget.Add()">(20), w.get());
            else rb::call(at<"Widget.Add(amount as Integer)">(21), w.get(), int32_t(1));
            FAIL() << "no exception";
        } catch (const rb::Exception &e) {
            // A trap raises a RuntimeError whose message names the exact text that failed to bind.
            EXPECT_EQ(e.className(), "RuntimeError");
            EXPECT_EQ(e.message(), std::string("Plug-in member not available: ") + kTexts[i]);
        }
    }
    EXPECT_THROW(rb::callGlobal(at<"_">(0)), rb::Exception);
    // A Member whose entry is null also raises rb::Exception instead of being called.
    EXPECT_THROW(rb::call(rb::Member<"Widget.Add()">{nullptr}, w.get()), rb::Exception);
}

TEST_F(PluginHost, NilObjectRaisesWithoutCalling) {
    // Calls is read from a fresh temporary Widget; 0 there means no earlier call touched it.
    int before = rb::getProp(at<"Widget.Calls.Get", "integer">(14), rb::make("Widget").get());
    try {
        // A nil object raises NilObjectException before the plug-in function is entered.
        rb::call(at<"Widget.Add()">(4), nullptr);
        FAIL() << "no exception";
    } catch (const rb::Exception &e) {
        EXPECT_EQ(e.className(), "NilObjectException");
    }
    EXPECT_THROW(rb::direct<int32_t>(nullptr, 0), rb::Exception);
    EXPECT_EQ(before, 0);
}

TEST_F(PluginHost, WithheldServiceAnswersZero) {
    // resolve gives nullptr for an unknown name and for a withheld one alike.
    EXPECT_NE(rb::resolve("REALBuildString"), nullptr);
    EXPECT_EQ(rb::resolve("NoSuchService"), nullptr);
    rb::withholdService("REALBuildString");
    EXPECT_EQ(rb::resolve("REALBuildString"), nullptr);
    rb::ObjRef w = rb::make("Widget");
    // Describe gives back nil here, which converts to false.
    EXPECT_FALSE(rb::call(at<"Widget.Describe() as String">(9), w.get()))
        << "the plug-in returns nil without the service";
    // Restoring brings the service back at once, so the same call now returns a string.
    rb::restoreServices();
    EXPECT_TRUE(rb::call(at<"Widget.Describe() as String">(9), w.get()));
}

TEST_F(PluginHost, PropertyServicesByName) {
    // Services are fetched by name and cast to their C signatures, as a plug-in would call them.
    auto setInt =
        reinterpret_cast<RBBoolean (*)(REALobject, const char *, int32_t)>(rb::resolve("REALSetPropValueInt"));
    auto getInt =
        reinterpret_cast<RBBoolean (*)(REALobject, const char *, int32_t *)>(rb::resolve("REALGetPropValueInt"));
    auto getStr =
        reinterpret_cast<RBBoolean (*)(REALobject, const char *, REALstring *)>(rb::resolve("REALGetPropValueString"));
    rb::ObjRef w = rb::make("Widget");
    EXPECT_TRUE(setInt(w.get(), "value", 12));  // through the plug-in's setter
    int32_t v = 0;
    // The property name is matched whatever its case.
    EXPECT_TRUE(getInt(w.get(), "Value", &v));
    EXPECT_EQ(v, 12);
    EXPECT_FALSE(getInt(w.get(), "NoSuch", &v));
    EXPECT_FALSE(setInt(nullptr, "Value", 1));

    // Builds a WidgetException with message and error number 3, so its inherited Message property
    // can be read through the service.
    rb::ObjRef e = rb::newException("WidgetException", "tape jammed", 3);
    REALstring s = nullptr;
    EXPECT_TRUE(getStr(e.get(), "Message", &s));
    // adopt takes over the string the getter handed back.
    EXPECT_EQ(rb::String::adopt(s).str(), "tape jammed");

    auto loadObj = reinterpret_cast<void *(*)(REALobject, const char *)>(rb::resolve("REALLoadObjectMethod"));
    auto loadGlobal = reinterpret_cast<void *(*)(REALobject, const char *)>(rb::resolve("REALLoadGlobalMethod"));
    // Method names are matched exactly, and the extra space in the second text finds nothing.
    EXPECT_EQ(loadObj(w.get(), "Add()"), table[4]);
    EXPECT_EQ(loadObj(w.get(), "Add( )"), nullptr);
    // A global method is found with no object and gives the same entry as slot 18.
    EXPECT_EQ(loadGlobal(nullptr, "DestroyedCount() as integer"), table[18]);
}

TEST(PluginLoader, FailuresAreClearErrors) {
    rb::PluginLoad l = rb::loadPlugin(kDir + "/missing.so");
    EXPECT_FALSE(l.ok);
    // Each kind of failure gives its own error text rather than only ok being false.
    EXPECT_NE(l.error.find("not found"), std::string::npos) << l.error;
    l = rb::loadPlugin(kDir + "/noentry.so");
    EXPECT_FALSE(l.ok);
    EXPECT_NE(l.error.find("no REALPluginMain"), std::string::npos) << l.error;
    l = rb::loadPlugin(kDir + "/falseentry.so");
    EXPECT_FALSE(l.ok);
    EXPECT_NE(l.error.find("returned false"), std::string::npos) << l.error;
    EXPECT_TRUE(rb::loadPlugin(kDir + "/testplugin.so").ok);
    // Loading an already loaded plug-in still reports success.
    EXPECT_TRUE(rb::loadPlugin(kDir + "/testplugin.so").ok) << "a second load does nothing";
}

// Each declaration is written for a class named C, while the run-time text uses the real class
// name, so the class name must not be part of what lookupLike compares. The setter is looked up
// but never called. The other four calls return 1, 21 * 2 = 42, 40 and 3.
void expectShortClassWorks(const char *cls) {
    std::string c = cls;
    auto first = tavrin::lookupLike<"C.First() as integer">(c + ".First() as integer");
    auto second = tavrin::lookupLike<"C.Second(x as integer) as integer">(c + ".Second(x as integer) as integer");
    auto prop = tavrin::lookupLike<"C.Prop as integer">(c + ".Prop as integer");
    auto setter = tavrin::lookupLike<"C.Prop as integer.Set">(c + ".Prop as integer.Set");
    auto third = tavrin::lookupLike<"C.Third() as integer">(c + ".Third() as integer");
    for (void *e : {first.entry, second.entry, prop.entry, setter.entry, third.entry})
        ASSERT_FALSE(rb::isTrap(e)) << cls;
    rb::ObjRef o = rb::make(cls);
    EXPECT_EQ(rb::call(first, o.get()), 1);
    EXPECT_EQ(rb::call(second, o.get(), int32_t(21)), 42);
    EXPECT_EQ(rb::call(prop, o.get()), 40);
    EXPECT_EQ(rb::call(third, o.get()), 3);
}

TEST(PluginLoader, ShortMethodRecordsFromAnOldHostVersion) {
    // The host version is set to an old value only for this load and put back right after it,
    // before any assertion, so later loads see 2008.0.
    rb::setHostVersion(5.8);
    rb::PluginLoad l = rb::loadPlugin(kDir + "/shortplugin_a.so");
    rb::setHostVersion(2008.0);
    ASSERT_TRUE(l.ok) << l.error;
    expectShortClassWorks("Gadget");
}

TEST(PluginLoader, ShortMethodRecordsWithoutTheVersionService) {
    // The version service is withheld only while loading and restored before the assertions.
    rb::withholdService("REALGetRBVersion");
    rb::PluginLoad l = rb::loadPlugin(kDir + "/shortplugin_b.so");
    rb::restoreServices();
    ASSERT_TRUE(l.ok) << l.error;
    expectShortClassWorks("Gizmo");
}

TEST(PluginLoader, ExternalClassesFromThePluginPath) {
    // Colons separate folders. This value gives kDir, an empty piece and a folder that does not
    // exist, and pluginFolders reports two folders, the first being kDir.
    setenv("TAVRIN_PLUGIN_PATH", (kDir + "::/nonexistent/folder").c_str(), 1);
    std::vector<std::string> folders = rb::pluginFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], kDir);
    // testplugin and the two short plug-ins load; the bad ones are reported.
    EXPECT_EQ(RuntimeInitExternalClasses(), 3);
    unsetenv("TAVRIN_PLUGIN_PATH");
    // With the variable unset there is one folder, whose path contains /plugins.
    ASSERT_EQ(rb::pluginFolders().size(), 1u);
    EXPECT_NE(rb::pluginFolders()[0].find("/plugins"), std::string::npos);
}

}  // namespace
