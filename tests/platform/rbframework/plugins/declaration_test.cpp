// Reading binding texts: what a call through each form passes, and the forms
// that are refused rather than guessed at.
#include "binding/entrypoints.h"

#include <rb/declaration.h>
#include <rb/entrypoints.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using rb::decl::Form;
using rb::decl::Kind;
using rb::decl::parse;

// The three declared arguments are all that count and required report: the object a method is
// called on is passed first but is not counted, so three parameters give 3, not 4.
TEST(Declaration, MethodsTakeTheObjectThenTheDeclaredArgumentsInOrder) {
    auto sig =
        parse("QTGraphicsExporterPlyx.SetThumbnail(enabled as boolean, maxwidth as integer, maxheight as integer)");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.form, Form::Method);
    EXPECT_FALSE(sig.hasResult);
    ASSERT_EQ(sig.count, 3);
    EXPECT_EQ(sig.required, 3);
    EXPECT_EQ(sig.params[0].kind, Kind::Boolean);
    EXPECT_EQ(sig.params[1].kind, Kind::Integer);
    EXPECT_EQ(sig.params[2].kind, Kind::Integer);

    // A host class name such as picture is read as Kind::Object.
    sig = parse("QTGraphicsImporterPlyx.MakePicture(width as integer, height as integer) as picture");
    ASSERT_TRUE(sig.ok);
    EXPECT_TRUE(sig.hasResult);
    EXPECT_EQ(sig.result, Kind::Object) << "a host class is an object";

    sig = parse("QTGrabberPlyx.Close");  // no parentheses, nothing given back
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.count, 0);
    EXPECT_FALSE(sig.hasResult);

    // Empty parentheses after a parameter name mark an array, and the parameter is still typed by
    // its declared class.
    sig = parse("QTGraphicsImporterMatrixPlyx.QuadToQuadMatrix(frompoints() as object, topoints() as object)");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.count, 2);
    EXPECT_EQ(sig.params[0].kind, Kind::Object) << "an array is a host object";

    // A colour result is read as Kind::Integer.
    sig = parse("QTGraphicsImporterPlyx.GraphicsModeColor as color");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.result, Kind::Integer) << "a colour is a 32-bit value";
}

TEST(Declaration, GlobalsTakeNoObjectAndDefaultsFillTheTail) {
    // With no class before the name the form is Global. The default value 76 makes the second
    // parameter optional, so required is 1 of 2 and the value 76 is kept in fallback.
    auto sig = parse("EncodeBase64(data As String, lineWrap As Integer = 76) As String");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.form, Form::Global);
    EXPECT_EQ(sig.count, 2);
    EXPECT_EQ(sig.required, 1);
    EXPECT_TRUE(sig.params[1].optional);
    EXPECT_EQ(sig.params[1].fallback, 76);
    EXPECT_EQ(sig.result, Kind::String);

    // The application prefix reads like a class name, so the form is Method.
    sig = parse("application.BundleResourceFolderPlyx as folderitem");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.form, Form::Method) << "an application extension takes the application object";
}

TEST(Declaration, SettersTakeTheValueLastAndPropertiesTheirDeclaredType) {
    // A .Set suffix on a declaration with a result type makes a setter: the declared index comes
    // first, then the value of the declared result type, here Integer then String, and the setter
    // gives nothing back.
    auto sig = parse("BevelButton.List(index as integer) as string.Set");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.form, Form::Method);
    ASSERT_EQ(sig.count, 2);
    EXPECT_EQ(sig.params[0].kind, Kind::Integer);
    EXPECT_EQ(sig.params[1].kind, Kind::String);
    EXPECT_FALSE(sig.hasResult);

    // A bare .Get or .Set text is a Property, and its type must come as the second argument.
    sig = parse("AVC.TimeCode.Get", "String");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.form, Form::Property);
    EXPECT_EQ(sig.result, Kind::String);
    // A type name the parser has no kind for, here IntegerRectPlyx, is taken as an object, and a
    // setter's single parameter is the value.
    sig = parse("QTGrabberPlyx.CurrentVideoSize.Set", "IntegerRectPlyx");
    ASSERT_TRUE(sig.ok);
    EXPECT_EQ(sig.count, 1);
    EXPECT_EQ(sig.params[0].kind, Kind::Object);
    EXPECT_FALSE(parse("AVC.TimeCode.Get").ok) << "a property's text does not say its type";
    // __init is accepted with no parentheses and no type.
    EXPECT_TRUE(parse("AVC.__init").ok);
}

TEST(Declaration, FormsItDoesNotKnowAreRefused) {
    // Each text is either malformed or uses a form the parser has no kind for, and parse reports
    // it through ok rather than by throwing.
    for (const char *text :
         {"AVC.Seek(ByRef frame as integer)", "AVC.Seek(frame as Int64)", "AVC.Seek(frame as UInt32)",
          "AVC.Seek(frame as integer", "AVC.Seek(frame integer)", "AVC.Seek(name as string = \"x\")",
          "AVC.Seek(a as integer = 1, b as integer)", "AVC.Seek() as", "AVC.Seek() as integer trailing",
          "AVC.Close.Set", "AVC.Seek(frame as integer) as integer.Get"})
        EXPECT_FALSE(parse(text).ok) << text;
}

// A text declared alike gives the runtime's entry for it (here no plug-in
// has it: its trap); any other is refused.
TEST(Declaration, ATextPickedAtRunTimeIsTypedOnlyLikeItsDeclaration) {
    // The entry returned is the one looked up for the text picked at run time, not for the
    // declaration in the template argument.
    EXPECT_EQ(tavrin::lookupLike<"AVC.WindStop()">("AVC.WindRewind()").entry,
              RuntimeLookupPluginEntrypoint("AVC.WindRewind()"));
    EXPECT_EQ((tavrin::lookupLike<"AVC.PlayForward(speed as integer)">("AVC.PlayReverse(speed as integer)").entry),
              RuntimeLookupPluginEntrypoint("AVC.PlayReverse(speed as integer)"));
    EXPECT_EQ((tavrin::lookupLike<"AVC.TimeCode.Get">("AVC.TimeCounter.Get").entry),
              RuntimeLookupPluginEntrypoint("AVC.TimeCounter.Get"));
    // A text whose parameter list differs from the declaration throws std::logic_error instead of
    // returning an entry.
    EXPECT_THROW(tavrin::lookupLike<"AVC.WindStop()">("AVC.PlayForward(speed as integer)"), std::logic_error);
    // Both texts are property getters, yet the lookup throws, so for properties the form alone is
    // not enough to match.
    EXPECT_THROW((tavrin::lookupLike<"AVC.exists.Get">("AVC.TimeCode.Get")), std::logic_error);
    EXPECT_THROW((tavrin::lookupLike<"AVC.TimeCode.Get">("Nowhere.TimeCode.Get")), std::logic_error)
        << "a property whose type nothing declares";
}

}  // namespace
