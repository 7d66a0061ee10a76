// What the video interface shows at each retrace: the external frame buffer (YCbCr 4:2:2, Y0 Cb Y1 Cr
// bytes per two pixels, as the display copy writes it) turned into an RGB picture, written as PNG
// images and shown in a window when the settings ask for them.
#include <png.h>
#include <SDL.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSArena.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIPresent.h"

namespace platform
{
namespace vi
{
namespace
{
struct Presenter
{
    bool settingsRead = false;
    std::string dumpDir;
    uint32_t dumpEvery = 1;
    bool window = false;
    bool keep = false;  // a test reads the pictures
    Picture picture;
    uint64_t digest = 0;
    uint32_t pictures = 0;
    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t textureWidth = 0, textureHeight = 0;
};
Presenter gP;

[[noreturn]] void RefuseSetting(const char* name, const char* value, const char* allowed)
{
    OSReport("%s=\"%s\" is refused: give %s\n", name, value, allowed);
    std::exit(1);
}

void ReadSettings()
{
    if (gP.settingsRead)
    {
        return;
    }
    gP.settingsRead = true;
    if (const char* dir = std::getenv("PLATFORM_VI_DUMP"))
    {
        if (*dir == '\0')
        {
            RefuseSetting("PLATFORM_VI_DUMP", dir, "a folder");
        }
        gP.dumpDir = dir;
    }
    if (const char* every = std::getenv("PLATFORM_VI_DUMP_EVERY"))
    {
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(every, &end, 10);
        if (*every == '\0' || *end != '\0' || errno != 0 || n == 0 || n > 1000000 || *every == '-')
        {
            RefuseSetting("PLATFORM_VI_DUMP_EVERY", every, "a positive number of frames");
        }
        gP.dumpEvery = (uint32_t)n;
    }
    if (const char* window = std::getenv("PLATFORM_VI_WINDOW"))
    {
        if (std::strcmp(window, "1") != 0 && std::strcmp(window, "0") != 0)
        {
            RefuseSetting("PLATFORM_VI_WINDOW", window, "1 (a window) or 0 (headless)");
        }
        gP.window = window[0] == '1';
    }
}

uint8_t ToByte(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : (uint8_t)(v + 0.5);
}

// The conversion's terms for each byte value, and red and blue for each pair of luma and chroma bytes: the
// same doubles and bytes as the formulas give them pixel by pixel, looked up.
struct YCbCrTables
{
    double luma[256], greenOfCb[256], greenOfCr[256];
    uint8_t red[256][256], blue[256][256];  // [luma][Cr], [luma][Cb]
    YCbCrTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            luma[i] = 1.164383 * (i - 16.0);
            greenOfCb[i] = 0.391762 * (i - 128.0);
            greenOfCr[i] = 0.812968 * (i - 128.0);
        }
        for (int y = 0; y < 256; ++y)
        {
            for (int c = 0; c < 256; ++c)
            {
                red[y][c] = ToByte(luma[y] + 1.596027 * (c - 128.0));
                blue[y][c] = ToByte(luma[y] + 2.017232 * (c - 128.0));
            }
        }
    }
};

void Convert(const uint8_t* xfb, uint32_t width, uint32_t height, bool black, Picture& out)
{
    out.width = width;
    out.height = height;
    out.rgb.assign((size_t)width * height * 3, 0);
    if (black || xfb == nullptr)
    {
        return;
    }
    static const YCbCrTables tables;  // 128 KB in the program's own data (not the game's heap), made at the first picture
    const YCbCrTables* const t = &tables;
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* line = xfb + (size_t)y * width * 2;
        uint8_t* o = out.rgb.data() + (size_t)y * width * 3;
        for (uint32_t x = 0; x + 1 < width; x += 2)
        {
            // yy + 1.596027 cr, yy - 0.391762 cb - 0.812968 cr and yy + 2.017232 cb, with yy = 1.164383 (Y - 16)
            // and cb, cr the chroma bytes less 128.
            const uint8_t cb = line[x * 2 + 1], cr = line[x * 2 + 3];
            const double gcb = t->greenOfCb[cb], gcr = t->greenOfCr[cr];
            for (uint32_t k = 0; k < 2; ++k)
            {
                const uint8_t luma = line[x * 2 + 2 * k];
                o[(x + k) * 3] = t->red[luma][cr];
                o[(x + k) * 3 + 1] = ToByte(t->luma[luma] - gcb - gcr);
                o[(x + k) * 3 + 2] = t->blue[luma][cb];
            }
        }
    }
}

void Dump(const Picture& p, uint32_t retrace)
{
    char name[64];
    std::snprintf(name, sizeof(name), "/frame-%06u.png", retrace);
    const std::string path = gP.dumpDir + name;
    std::string error;
    if (!WritePng(path, p, &error))
    {
        OSReport("VI: %s\n", error.c_str());
        std::exit(1);
    }
}

void Show(const Picture& p)
{
    if (gP.sdlWindow == nullptr)
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            OSReport("VI: the window cannot open: %s\n", SDL_GetError());
            std::exit(1);
        }
        gP.sdlWindow = SDL_CreateWindow("engine", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, (int)p.width,
                                        (int)p.height, SDL_WINDOW_RESIZABLE);
        if (gP.sdlWindow != nullptr)
        {
            gP.renderer = SDL_CreateRenderer(gP.sdlWindow, -1, SDL_RENDERER_SOFTWARE);
        }
        if (gP.sdlWindow == nullptr || gP.renderer == nullptr)
        {
            OSReport("VI: the window cannot open: %s\n", SDL_GetError());
            std::exit(1);
        }
    }
    if (gP.texture == nullptr || gP.textureWidth != p.width || gP.textureHeight != p.height)
    {
        if (gP.texture != nullptr)
        {
            SDL_DestroyTexture(gP.texture);
        }
        gP.texture = SDL_CreateTexture(gP.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, (int)p.width,
                                       (int)p.height);
        gP.textureWidth = p.width, gP.textureHeight = p.height;
    }
    SDL_UpdateTexture(gP.texture, nullptr, p.rgb.data(), (int)p.width * 3);
    SDL_RenderClear(gP.renderer);
    SDL_RenderCopy(gP.renderer, gP.texture, nullptr, nullptr);  // scaled to the window
    SDL_RenderPresent(gP.renderer);
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
        {
            platform::os::PressPowerButton();
        }
    }
}
}  // namespace

void Present(const void* frameBuffer, bool black, uint32_t width, uint32_t height, uint32_t retrace)
{
    ReadSettings();
    const bool dump = !gP.dumpDir.empty() && retrace % gP.dumpEvery == 0;
    const bool report = platform::gx::ReportsEachFrame();
    if (!dump && !gP.window && !gP.keep && !report)
    {
        return;
    }
    // A frame buffer in a memory bank must hold the whole picture; one that does not shows black.
    uint32_t bank = 0, offset = 0, endBank = 0, endOffset = 0;
    const uint8_t* fb = static_cast<const uint8_t*>(frameBuffer);
    const uint32_t bytes = width * height * 2;
    const bool inBank = fb != nullptr && platform::os::ArenaOffset(fb, &bank, &offset);
    if (inBank && (!platform::os::ArenaOffset(fb + bytes - 1, &endBank, &endOffset) || endBank != bank))
    {
        OSReport("VI: the frame buffer shown runs past its memory bank; the picture is black\n");
        fb = nullptr;
    }
    Convert(fb, width, height, black, gP.picture);
    gP.digest = PictureDigest(gP.picture);
    ++gP.pictures;
    if (report)
    {
        OSReport("VI retrace %u: picture %ux%u, digest %016" PRIx64 "\n", retrace, width, height, gP.digest);
    }
    if (dump)
    {
        Dump(gP.picture, retrace);
    }
    if (gP.window)
    {
        Show(gP.picture);
    }
}

uint64_t PictureDigest(const Picture& p)
{
    // 64-bit FNV-1a over the bytes, in 32-bit halves: the prime is 2^40 + 0x1b3, so a step is one 32 x 32-bit
    // product of the low half, the high half times 0x1b3 and the low half shifted up by 8 (the generic 64-bit
    // product takes three products a byte on this 32-bit target).
    uint32_t lo = 0x84222325u, hi = 0xcbf29ce4u;
    for (uint8_t b : p.rgb)
    {
        const uint32_t x = lo ^ b;
        const uint64_t product = (uint64_t)x * 0x1b3u;
        lo = (uint32_t)product;
        hi = (uint32_t)(product >> 32) + hi * 0x1b3u + (x << 8);
    }
    return (uint64_t)hi << 32 | lo;
}

void SetDump(const std::string& dir, uint32_t every)
{
    ReadSettings();
    gP.dumpDir = dir;
    gP.dumpEvery = every == 0 ? 1 : every;
}

void SetWindow(bool window)
{
    ReadSettings();
    gP.window = window;
}

void KeepPictures(bool keep)
{
    ReadSettings();
    gP.keep = keep;
}

const Picture& LastPicture()
{
    return gP.picture;
}

uint32_t PicturesShown()
{
    return gP.pictures;
}

bool WindowOpen()
{
    return gP.sdlWindow != nullptr;
}

void WindowPosition(int* left, int* top)
{
    *left = *top = -1;
    if (gP.sdlWindow != nullptr)
    {
        SDL_GetWindowPosition(gP.sdlWindow, left, top);
    }
}

void ResetPresenter()
{
    if (gP.texture != nullptr)
    {
        SDL_DestroyTexture(gP.texture);
    }
    if (gP.renderer != nullptr)
    {
        SDL_DestroyRenderer(gP.renderer);
    }
    if (gP.sdlWindow != nullptr)
    {
        SDL_DestroyWindow(gP.sdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    gP = Presenter();
    gP.settingsRead = true;  // as the video interface's reset: the environment is not read again
}

bool WritePng(const std::string& path, const Picture& p, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        *error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = "cannot encode \"" + path + "\"";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (uint32_t y = 0; y < p.height; ++y)
    {
        png_write_row(png, const_cast<png_bytep>(p.rgb.data() + (size_t)y * p.width * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0)
    {
        *error = "cannot finish \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, Picture* p, std::string* error)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        *error = "cannot read \"" + path + "\": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    p->width = image.width;
    p->height = image.height;
    p->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, p->rgb.data(), 0, nullptr))
    {
        *error = "cannot decode \"" + path + "\": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}
}  // namespace vi
}  // namespace platform
