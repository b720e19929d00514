// Colour depth of the screen, standing in for the device-context capabilities BITSPIXEL and PLANES,
// and the desktop session's environment as the program needs it.
#pragma once

#include <memory>

class QScreen;

// Bits per pixel of the screen (the primary screen when none is given), as the current ScreenDepth
// gives it.
int DisplayBitsPerPixel(const QScreen *screen = nullptr);
// Colour planes of the screen: always one here, the depth carries all bits.
int DisplayPlanes(const QScreen *screen = nullptr);
// Number of colours the screen can show: planes x 2^bits.
double DisplayColours(const QScreen *screen = nullptr);

// What tells a screen's depth: the screen itself unless another is put in place.
class ScreenDepth {
public:
    virtual ~ScreenDepth() = default;
    virtual int bitsPerPixel(const QScreen *screen) const = 0;
};
// The screen's own depth (the primary screen when none is given); without any screen 24, so a session
// whose screen is not known yet is not refused as a low-colour display.
class SystemScreenDepth : public ScreenDepth {
public:
    int bitsPerPixel(const QScreen *screen) const override;
};
// Puts a depth in place of the screen's; nullptr goes back to SystemScreenDepth.
void SetScreenDepth(std::unique_ptr<ScreenDepth> depth);

// Completes the session's environment before the application object exists, so a start outside a
// full desktop session is quiet and leaves nothing running:
// - without XDG_RUNTIME_DIR, the user's own runtime folder (/run/user/<uid>, or the private folder
//   runtime-<user> in the temporary folder, made with mode 0700) is named, as the toolkit would pick
//   one itself but with a warning;
// - without a session bus (no DBUS_SESSION_BUS_ADDRESS and no bus socket in the runtime folder), the
//   address of the user's bus socket is named, so that nothing this program or its children do starts
//   a bus daemon of its own that outlives them.
void PrepareSessionEnvironment();
