// What the tests of the graphics plug-in's importer in the real host share:
// the entry points by binding text, temporary files, folder items, pictures
// of a pattern, the exporter's output, and a fixture with the plug-ins
// loaded and an importer made.
#pragma once

#include "binding/entrypoints.h"

#include <rb/entrypoints.h>
#include <rb/graphics.h>
#include <rb/host.h>
#include <rb/memory.h>
#include <rb/object.h>
#include <rb/picture.h>
#include <rb/plugins.h>
#include <rb/string.h>
#include <rb/ui.h>

#include <imaging/imaging.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace importer_host {

// Takes a member's text as it appears in the binding and returns what the host runtime has
// registered for it, so a test can check an entry without calling it.
inline void *entry(const std::string &text) { return RuntimeLookupPluginEntrypoint(text.c_str()); }

// Members of the importer, exporter and matrix classes, typed from their
// texts; imLike picks a member at run time, typed like Like.
template <rb::Text M> auto im() { return tavrin::lookup<rb::Text("QTGraphicsImporterPlyx.") + M>(); }
template <rb::Text M> auto ex() { return tavrin::lookup<rb::Text("QTGraphicsExporterPlyx.") + M>(); }
template <rb::Text M> auto mx() { return tavrin::lookup<rb::Text("QTGraphicsImporterMatrixPlyx.") + M>(); }
// The member name is chosen at run time, but the call type comes from Like, so it only fits
// members whose signature matches Like; the fixture's get and set use this for every int32 bounds
// property.
template <rb::Text Like> auto imLike(const std::string &member) {
    return tavrin::lookupLike<rb::Text("QTGraphicsImporterPlyx.") + Like>("QTGraphicsImporterPlyx." + member);
}

// The importer's status, read as the int32 at offset 8 of the object; the tests read 0 as success,
// -1 as no component opened, and any other value as a failure from the image code.
inline int32_t lastError(REALobject o) { return rb::direct<int32_t>(o, 8); }
// Non-zero once an open has found an importer for the data; the failing opens in the tests leave
// it at 0.
inline uint32_t handleOf(REALobject o) { return rb::direct<uint32_t>(o, 4); }

// A temporary folder, removed with what is in it.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX of this writable array in place and creates the
        // folder; path copies the result before the array leaves scope.
        char name[] = "/tmp/importerXXXXXX";
        path = mkdtemp(name);
    }
    // Removes the folder recursively through the shell; the single quotes keep a path with spaces,
    // such as the one holding "a b.png" in one test, as one argument.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

inline void writeBytes(const std::string &path, const std::string &bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement, and the
    // file is complete before the next call reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Streaming rdbuf copies the whole file, binary bytes included; a file that does not open
    // gives an empty string.
    s << in.rdbuf();
    return s.str();
}

inline rb::ObjRef folderItem(const std::string &path) {
    // Resolves the host's FolderItemFromPath entry by name on each call and wraps its result with
    // adopt.
    auto fn = reinterpret_cast<REALobject (*)(const char *)>(rb::resolve("FolderItemFromPath"));
    return rb::ObjRef::adopt(fn(path.c_str()));
}

// A picture with a pattern that survives lossless formats exactly.
inline rb::ObjRef patternPicture(int32_t w, int32_t h) {
    rb::ObjRef pic = rb::newPicture(w, h, 24);
    imaging::PixMapInfo pm{};
    imaging::GetGWorldPixMap(rb::pictureWorld(pic.get()), &pm);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Each pixel is four bytes, and rows are rowBytes apart; byte 0 is set to 0xFF, and
            // the next three bytes carry the pattern in the order that
            // MakeGWorldIsAWorldOfTheImage composes into a pixel value.
            uint8_t *p = pm.baseAddr + size_t(y) * pm.rowBytes + size_t(x) * 4;
            // The channels wrap modulo 256; for example, x * 5 at x = 52 gives 4, so wider
            // pictures repeat values, but each pixel stays fixed by its coordinates.
            p[0] = 0xFF, p[1] = uint8_t(x * 5), p[2] = uint8_t(y * 3), p[3] = uint8_t(x + y);
        }
    return pic;
}

// Opens an exporter of the given type, feeds it the picture and returns the exported bytes; when
// exporterOut is set, the caller also keeps the exporter past this call.
inline std::string exportAs(const char *type, REALobject pic, rb::ObjRef *exporterOut = nullptr) {
    rb::ObjRef e = rb::make("QTGraphicsExporterPlyx");
    rb::call(ex<"OpenExporter(type as string)">(), e.get(), rb::String(type));
    rb::setProp(ex<"InputPicture.Set">(), e.get(), pic);
    rb::String s = rb::call(ex<"ExportToString as string">(), e.get());
    if (exporterOut) *exporterOut = e;
    return s.str();
}

class ImporterHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both plug-ins are loaded once for the whole suite; the grabber supplies IntegerRectPlyx,
        // which BoundsSettersMoveOneSide needs.
        for (const char *path : {GRAPHICSPLUGIN_PATH, GRABBERPLUGIN_PATH}) {
            rb::PluginLoad load = rb::loadPlugin(path);
            // A failed load reports the loader's error and returns from SetUpTestSuite, so the
            // second plug-in is not tried.
            ASSERT_TRUE(load.ok) << load.error;
        }
    }
    // Each test gets a fresh importer and its own temporary folder, which is removed when the test
    // ends.
    rb::ObjRef importer = rb::make("QTGraphicsImporterPlyx");
    TempDir dir;

    void openData(const std::string &bytes, const char *type) {
        rb::call(im<"OpenData(data as string, datatype as string)">(), importer.get(), rb::String(bytes, 0xFFFF),
                 rb::String(type));
    }
    void openFile(const std::string &path) {
        rb::call(im<"OpenFile(file as folderitem)">(), importer.get(), folderItem(path));
    }
    // Reads any int32 importer property by name; for example, get("CurrentBoundsWidth") looks up
    // "CurrentBoundsWidth.Get", typed like DestRectLeft.Get.
    int32_t get(const char *prop) {
        return rb::getProp(imLike<"DestRectLeft.Get">(std::string(prop) + ".Get"), importer.get());
    }
    void set(const char *prop, int32_t v) {
        rb::setProp(imLike<"DestRectLeft.Set">(std::string(prop) + ".Set"), importer.get(), v);
    }
    rb::ObjRef description() {
        return rb::call(im<"ImageDescription as QTGraphicsImporterImageDescriptionPlyx">(), importer.get());
    }
    static int64_t intProp(REALobject o, const char *name) { return std::get<int64_t>(rb::getPropValue(o, name)); }
    static std::string stringProp(REALobject o, const char *name) {
        rb::Value v = rb::getPropValue(o, name);
        auto *s = std::get_if<rb::String>(&v);
        return s && s->get() ? s->str() : "<none>";
    }
};

}  // namespace importer_host
