// The on-screen keys: picture buttons that show one of four or six pictures
// rendered in advance (a key cap with one or two label lines over a copy of
// the skin under the button) and post their command code to their window
// when pressed.
//
// Kinds:
// - MORVAPictureButton: a push key; a press shows the lit pressed picture
//   for 8 animation ticks and posts the command once;
// - MORVATwoStatePictureButton: adds a light its owner sets (0 off, 1 on,
//   2 flashing, in the alternate colour when one is set, 3 flashing in its
//   own colour: a confirm request);
// - MORVALatchedPictureButton: stays pressed after a press until released;
// - MORVAConfirmPictureButton: latched, and posts only on the second,
//   confirming press;
// - MORVAButtonGroup: a radio group of up to 32 keys.
//
// Key images: nine kinds (grey, green, red, yellow, blue, purple; expand,
// track arm, wide), each an up and a down picture read once from the
// unit's "ZGraphics" folder (InitButtons) and scaled for every button size
// (SetButtonSize); a picture that cannot be read is replaced by a drawn key
// cap of its colour, with one log line naming the file. Colour keys show
// the grey key unlit and their own colour lit; the special kinds show the
// up picture unlit and the down picture lit.
//
// Labels: "Swis721 BT" "Bold"; a label of the symbol font (`font` 1) is one
// character the key draws as a symbol of its own (ButtonSymbols.h).
//
// Threads: everything, the class-wide images and the press stamp included,
// is touched only with the window's lock held (or before the page exists).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Message.h"
#include "platform/view/Canvas.h"
#include "platform/view/View.h"

namespace views {

using platform::Point;
using platform::Rect;
using platform::view::View;

// One key's description, as the key tables hold it.
struct MORVAButtonType {
    int32_t image;        // key image kind, 0 to 8
    int32_t style;        // 2 two lines, else one; above 9 the first line in shiftPurple, layout style % 10
    char text[20];        // first label line
    char text2[20];       // second label line
    uint32_t command;     // the code the key posts
    char name[32];        // the key's identifier; not read by the kit
    int32_t font;         // 1: the first line is one symbol character
    int32_t fontSize;     // label size at the reference button size
    int32_t buttonClass;  // 0 plain, 1 two-state, 2 latched, 3 confirm
};

// Key image kinds.
enum ButtonImage : int32_t {
    kGreyKey = 0,
    kGreenKey = 1,
    kRedKey = 2,
    kYellowKey = 3,
    kBlueKey = 4,
    kPurpleKey = 5,
    kExpandKey = 6,
    kArmKey = 7,
    kWideKey = 8,
    kImageKinds = 9,
};

enum ButtonClass : int32_t { kPlainButton = 0, kTwoStateButton = 1, kLatchedButton = 2, kConfirmButton = 3 };

// Light states.
enum ButtonLight : int32_t { kLightOff = 0, kLightOn = 1, kLightFlash = 2, kLightConfirm = 3 };

// The image files by slot: 2k the up and 2k+1 the down picture of kind k;
// slots 18 and 19 (the small arm key) are not loaded.
constexpr int kButtonImageSlots = 20;
constexpr int kButtonImagePathLength = 256;
extern const char button_images[kButtonImageSlots][kButtonImagePathLength];

class MORVAButtonGroup;

class MORVAPictureButton : public View {
public:
    static constexpr int kReferenceWidth = 73;
    static constexpr int kReferenceHeight = 59;
    static constexpr int kFlashTicks = 8;
    // Paging keys of the debug list and what a double press of each posts.
    static constexpr uint32_t kPageUp = 590, kPageTop = 589, kPageDown = 593, kPageEnd = 594;
    static constexpr int64_t kDoublePressMicros = 300000;

    // ---- class-wide ----
    static void InitButtons();
    static void QuitButtons();
    static void SetButtonSize(int width, int height);
    static int Width();
    static int Height();
    // A key of the record's class on `frame`, or null for a class outside
    // 0 to 3. The caller adds it to its panel and gives it its frame.
    static MORVAPictureButton *CreateButton(Rect frame, const MORVAButtonType &type);
    // The scaled image of a kind (null when missing); for tests.
    static const platform::Bitmap *ScaledImage(int kind, bool down);
    // The clock of the paging keys' press stamp (microseconds); null
    // restores the monotonic clock. The stamp is forgotten either way.
    static void SetPressClock(std::function<int64_t()> now);
    // Records the labels every later CreatePictures draws (null: none).
    static void SetTextRecorder(platform::view::TextRecorder *recorder);

    MORVAPictureButton(Rect frame, const MORVAButtonType &type, const platform::Message &message);
    ~MORVAPictureButton() override;

    void Draw(Rect update) override;
    void MouseDown(Point where) override;

    virtual void SetFrame(Rect frame);
    virtual void CreatePictures(const MORVAButtonType &type, bool available);
    virtual void SetToggle(bool) {}
    virtual bool Select(bool on);
    virtual void SetLightState(int) {}
    virtual void SetLockStatus(bool) {}
    virtual void Confirm(bool) {}
    virtual void Animate(int phase);
    virtual int GetLightState() const { return 0; }

    // The press filter every MouseDown consults first.
    virtual bool IgnorePress() const { return false; }
    // Posts the command to the window holding the key.
    void SendCommand() const;
    void AddToGroup(MORVAButtonGroup *group);
    uint32_t Command() const { return command; }
    // The alternate colour kind (0 to 5); takes effect at the next SetFrame.
    void AltColor(int kind);

    // ---- read by owners and tests ----
    const MORVAButtonType &Type() const { return type; }
    int PressState() const { return pressState; }
    int FlashCount() const { return flashCount; }
    bool Available() const { return available; }
    // Picture `index` (null when missing), rendered first when a SetFrame
    // left it to be rendered.
    const platform::Bitmap *Picture(int index);
    // The picture index Draw shows now (-1 for none).
    virtual int ShownPicture() const;

protected:
    // Draws the key again: its window's update for a window, at once in a
    // bitmap.
    void DrawNow();
    // The paging keys' double press: true when the press was taken as one
    // (the scroll code is posted, nothing more happens).
    bool PagingDoublePress() const;
    void Post(uint32_t code) const;

    MORVAButtonType type;
    std::unique_ptr<platform::Bitmap> pictures[6];
    int32_t altColor = -1;
    uint32_t command;
    bool available = true;
    int32_t pressState = 0;
    int32_t flashCount = 0;
    MORVAButtonGroup *group = nullptr;
    int32_t phase = 0;  // the last flash phase Animate was given
    // A key hidden at SetFrame renders its pictures when it is next drawn
    // or read: layouts park and move hidden keys often, and no one sees them.
    bool picturesPending = false;
    void RenderPending();

private:
    // What the pictures were last rendered from: a layout that gives the key
    // the same frame over the same skin renders nothing again.
    struct Rendered {
        bool valid = false;
        MORVAButtonType type{};
        bool available = false;
        int32_t altColor = -1;
        platform::rgb_color background{};
        Rect bounds{};
        uint64_t images = 0;
        std::unique_ptr<platform::Bitmap> under;
    } rendered;
    bool SameAsRendered(const MORVAButtonType &type, bool available, platform::rgb_color background,
                        const platform::Bitmap *under) const;
};

class MORVATwoStatePictureButton : public MORVAPictureButton {
public:
    MORVATwoStatePictureButton(Rect frame, const MORVAButtonType &type, const platform::Message &message);

    void Draw(Rect update) override;
    void SetLightState(int state) override;
    void SetLockStatus(bool locked) override;
    void Animate(int phase) override;
    int GetLightState() const override { return lightState; }
    int ShownPicture() const override;
    // The picture for the lit or unlit look in the current press and light state.
    int Index(int lit) const;

protected:
    int32_t lightState = 0;
    int32_t drawnIndex = -1;  // the picture last drawn
};

class MORVALatchedPictureButton : public MORVATwoStatePictureButton {
public:
    MORVALatchedPictureButton(Rect frame, const MORVAButtonType &type, const platform::Message &message);

    void MouseDown(Point where) override;
    void SetToggle(bool on) override { toggle = on; }
    bool Select(bool on) override;
    bool Toggle() const { return toggle; }

protected:
    bool toggle = false;
};

class MORVAConfirmPictureButton : public MORVALatchedPictureButton {
public:
    MORVAConfirmPictureButton(Rect frame, const MORVAButtonType &type, const platform::Message &message);

    void MouseDown(Point where) override;
    void Confirm(bool on) override;
    virtual void SetState(int press, int light);
};

class MORVAButtonGroup {
public:
    static constexpr int kMaxButtons = 32;
    virtual ~MORVAButtonGroup() = default;
    // Appends `button` while fewer than 32 are members; a 33rd is ignored.
    void AddButton(MORVAPictureButton *button);
    // Releases every member but `button`.
    virtual void SelectButton(MORVAPictureButton *button);
    int Count() const { return count; }

private:
    MORVAPictureButton *buttons[kMaxButtons] = {};
    int32_t count = 0;
};

}  // namespace views
