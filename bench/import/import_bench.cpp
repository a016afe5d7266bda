// Import benchmark: 100 TIFF files of 720x480 (as the application writes
// them) opened and drawn into a picture through QTGraphicsImporterPlyx,
// against libtiff reading each file into an RGBA raster (the same decoding
// work) and into plain scanlines, both without memory-mapping the files
// (libtiff's mapped reads are the slower here). Prints times per file and
// the ratios, all from one run.
#include "binding/entrypoints.h"

#include <rb/entrypoints.h>
#include <rb/graphics.h>
#include <rb/host.h>
#include <rb/object.h>
#include <rb/picture.h>
#include <rb/plugins.h>
#include <rb/string.h>

#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 100, kWidth = 720, kHeight = 480;

// Seconds on the steady clock as a double; only differences between two calls are used, so the
// epoch does not matter.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Writes one 8-bit, three-sample, contiguous RGB TIFF whose pixels depend on n, so no two files
// are alike: at x=300, y=10, n=5 the pixel is red uint8(305)=49, green 20, blue 300^10=294, kept
// as 38. It returns false only when TIFFOpen fails; scanline write errors are not checked.
bool writeFrame(const std::string &path, int n) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With 0 as the request, libtiff picks the rows per strip itself.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uint8_t> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[x * 3] = uint8_t(x + n), row[x * 3 + 1] = uint8_t(y * 2), row[x * 3 + 2] = uint8_t(x ^ y);
        }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    return true;
}

}  // namespace

int main() {
    rb::PluginLoad load = rb::loadPlugin(GRAPHICSPLUGIN_PATH);
    if (!load.ok) {
        std::fprintf(stderr, "%s\n", load.error.c_str());
        return 1;
    }
    // mkdtemp fills in the six X's in this writable array, and the resulting name is kept as the
    // directory.
    char dirName[] = "/tmp/importbenchXXXXXX";
    std::string dir = mkdtemp(dirName);
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(dir + "/frame" + std::to_string(i) + ".tif");
        if (!writeFrame(files.back(), i)) return 1;
    }
    // The host's FolderItemFromPath is called through this cast. Each object it returns is adopted
    // below, so the reference is let go at the end of every iteration.
    auto folderItemFromPath = reinterpret_cast<REALobject (*)(const char *)>(rb::resolve("FolderItemFromPath"));
    auto openFile = tavrin::lookup<"QTGraphicsImporterPlyx.OpenFile(file as folderitem)">();
    auto draw = tavrin::lookup<"QTGraphicsImporterPlyx.Draw(g as graphics)">();
    auto close = tavrin::lookup<"QTGraphicsImporterPlyx.Close">();
    rb::ObjRef target = rb::newPicture(kWidth, kHeight, 24);
    rb::ObjRef g = rb::newPictureGraphics(target.get());
    rb::ObjRef importer = rb::make("QTGraphicsImporterPlyx");
    // With null handlers libtiff prints nothing, and failures show only in return values.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    std::vector<uint32_t> raster(size_t(kWidth) * kHeight);
    std::vector<uint8_t> scan(size_t(kWidth) * 3);
    uint64_t check = 0;

    // Each of the three figures keeps its own minimum over the rounds, so they may come from
    // different rounds; 1e9 s makes the first round always replace it.
    double best[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        double t0 = now();
        for (const std::string &f : files) {
            rb::ObjRef item = rb::ObjRef::adopt(folderItemFromPath(f.c_str()));
            rb::call(openFile, importer.get(), item);
            rb::call(draw, importer.get(), g);
            // A nonzero 32-bit value at byte offset 8 of the importer is taken as a failed import,
            // and the run ends before Close.
            if (rb::direct<int32_t>(importer.get(), 8) != 0) {
                std::fprintf(stderr, "import failed: %s\n", f.c_str());
                return 1;
            }
            rb::call(close, importer.get());
            // Summing a pixel of each result ties every timed read to the printed check, and the
            // same goes for the other two loops.
            check += rb::pixel(target.get(), 1, 1);
        }
        double t1 = now();
        for (const std::string &f : files) {
            TIFF *tif = TIFFOpen(f.c_str(), "rm");
            // Top-left orientation makes raster[kWidth + 1] pixel (1,1), the same pixel read from
            // the importer's picture.
            if (!tif || !TIFFReadRGBAImageOriented(tif, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 0))
                return 1;
            check += raster[kWidth + 1];
            TIFFClose(tif);
        }
        double t2 = now();
        for (const std::string &f : files) {
            TIFF *tif = TIFFOpen(f.c_str(), "rm");
            if (!tif) return 1;
            // Rows are read in order from 0, and each read's result is ignored. scan ends as the
            // last row, so scan[3] is that row's red at x=1, uint8(1 + n).
            for (uint32_t y = 0; y < uint32_t(kHeight); ++y) TIFFReadScanline(tif, scan.data(), y, 0);
            check += scan[3];
            TIFFClose(tif);
        }
        double t3 = now();
        best[0] = std::min(best[0], t1 - t0);
        best[1] = std::min(best[1], t2 - t1);
        best[2] = std::min(best[2], t3 - t2);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    std::printf("open and draw %d %dx%d TIFFs (best of 3 rounds)\n", kFiles, kWidth, kHeight);
    // Each total in seconds becomes milliseconds per file: best * 1000 / 100.
    std::printf("importer (OpenFile + Draw):        %.3f ms per file\n", best[0] * 1000 / kFiles);
    std::printf("libtiff RGBA raster:               %.3f ms per file\n", best[1] * 1000 / kFiles);
    std::printf("libtiff scanlines:                 %.3f ms per file\n", best[2] * 1000 / kFiles);
    std::printf("ratio importer / libtiff raster:   %.2f\n", best[0] / best[1]);
    std::printf("ratio importer / libtiff scanlines: %.2f\n", best[0] / best[2]);
    std::printf("(check %llu)\n", static_cast<unsigned long long>(check));
    return 0;
}
