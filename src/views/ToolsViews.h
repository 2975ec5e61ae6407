// The tool pages the tracks area can show in place of the tracks.
//
// CommonToolsView is their base: a key bar with a text area
// (`contentRect`), the place of the bottom-right key (`cornerPoint`), four
// "Swis721 BT" fonts and a line height, all following the page's size.
//
// ControlsView is the front panel on the screen: 48 track arm keys (24
// shown at a time, the "Tk Arm" key switches the halves), the control keys,
// the "Locate" keypad, the menu and cursor keys, 24 "Shortcuts" into the
// menus, the macro keys and "System" / "Config". KeyboardView is the
// typewriter keyboard the LCD's name entries bring over the controls page.
// Neither page acts on a key: each key posts its code to the main window.
// The pages hold the keys' lights as the main page pushes them, and flash
// a key when its code is pressed elsewhere (PressButton).
//
// Threads: everything under the main window's lock.
#pragma once

#include <array>
#include <string>

#include "model/ChannelMask.h"
#include "platform/view/Font.h"
#include "views/ButtonsViews.h"

namespace views {

class CommonToolsView : public CommonButtonsView {
public:
    CommonToolsView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    void SetFrame(Rect frame) override;
    void Draw(Rect update) override;
    void Animate(int phase) override;

    Rect ContentRect() const { return contentRect; }
    Point CornerPoint() const { return cornerPoint; }
    int LineHeight() const { return lineHeight; }
    const platform::view::Font &PageTitleFont() const { return pageTitleFont; }
    const platform::view::Font &PageHeadingFont() const { return pageHeadingFont; }
    const platform::view::Font &PageTextFont() const { return pageTextFont; }
    const platform::view::Font &PageBoldFont() const { return pageBoldFont; }
    int32_t ButtonWidth() const { return buttonWidth; }
    int32_t ButtonHeight() const { return buttonHeight; }

protected:
    Rect contentRect{};
    Point cornerPoint{};
    platform::view::Font pageTitleFont;
    platform::view::Font pageHeadingFont;
    platform::view::Font pageTextFont;
    platform::view::Font pageBoldFont;
    int32_t lineHeight = 20;
};

// The key tables of the two pages.
constexpr int kTrackArmKeys = 48;
constexpr int kControlKeys = 16;
constexpr int kLocateKeys = 16;
constexpr int kMenuKeys = 8;
constexpr int kShortcutKeys = 24;
constexpr int kMacroKeys = 8;
constexpr int kConfigKeys = 2;
constexpr int kLetterKeys = 38;
extern const MORVAButtonType track_buttons[kTrackArmKeys];
extern const MORVAButtonType control_buttons[kControlKeys];
extern const MORVAButtonType locate_buttons[kLocateKeys];
extern const MORVAButtonType menu_buttons[kMenuKeys];
extern const MORVAButtonType shortcut_buttons[kShortcutKeys];
extern const MORVAButtonType macro_buttons[kMacroKeys];
extern const MORVAButtonType config_buttons[kConfigKeys];
extern const MORVAButtonType letter_buttons[kLetterKeys];
extern const MORVAButtonType keypad_buttons[kLocateKeys];
extern const MORVAButtonType keyboard_menu_buttons[kMenuKeys];
extern const MORVAButtonType return_buttons[1];

class ControlsView : public CommonToolsView {
public:
    // Control key indexes the page and tests name.
    enum Control : int {
        kArmAll = 0,
        kArmUpper = 1,  // "Tk Arm" / "25-48"
        kClearSafe = 2,
        kAutoInput = 3,
        kAutoPunch = 4,
        kPreRoll = 5,
        kAutoPlay = 6,
        kSync = 7,
        kChase = 8,
        kLink = 9,
        kLinkSolo = 10,
        kVariSpeed = 11,
        kTrackSolo = 12,
        kZoomSolo = 13,
        kUnused = 14,
        kArmLower = 15,  // "Tk Arm" / " 1-24"
    };
    enum Group : int {
        kTrackGroup,
        kControlGroup,
        kLocateGroup,
        kMenuGroup,
        kShortcutGroup,
        kMacroGroup,
        kConfigGroup
    };

    ControlsView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    void SetFrame(Rect frame) override;
    void Draw(Rect update) override;

    void UpdateTrackStatus(const LogicalChannelMask &first, const LogicalChannelMask &second, int overlay, int safe,
                           int zoomSolo);
    void UpdateSyncStatus(int syncLight, int chaseLight);
    void UpdateLinkStatus(int linkLight, int soloLight);
    void UpdateTransportStatus(int autoInput, int autoPlay, int autoPunch, int preRoll, int variSpeed);
    void UpdateMacroStatus(int index, int light);
    void UpdateShiftStatus(int light);
    void UpdateMenuStatus(int) {}
    void OutToMainDialog() {}
    void PressButton(int code);
    void CancelButton(int code);
    bool IsShortcutButtonSelected(int code) const;
    void ShortcutButtonSelected(int code, bool on);
    void TrackArm_25_48_Selected();
    void Animate(int slowPhase, int fastPhase, int keysPhase);
    using CommonToolsView::Animate;

    // ---- read back ----
    MORVAPictureButton *Key(Group group, int index) const;
    // A shortcut key's light: the keys are plain keys, which show no light
    // of their own, so the page keeps it.
    int ShortcutLight(int index) const { return shortcutLights[size_t(index)]; }
    bool LowerTracksShown() const { return lowerTracksShown; }
    Point LocateLabelOrigin() const { return locateLabelOrigin; }
    Point ShortcutsLabelOrigin() const { return shortcutsLabelOrigin; }

private:
    void SetShortcutLight(int index, int light);

    std::array<MORVAPictureButton *, kTrackArmKeys> trackArmKeys{};
    std::array<MORVAPictureButton *, kControlKeys> controlKeys{};
    std::array<MORVAPictureButton *, kLocateKeys> locateKeys{};
    std::array<MORVAPictureButton *, kMenuKeys> menuKeys{};
    std::array<MORVAPictureButton *, kShortcutKeys> shortcutKeys{};
    std::array<MORVAPictureButton *, kMacroKeys> macroKeys{};
    std::array<MORVAPictureButton *, kConfigKeys> configKeys{};
    std::array<int, kShortcutKeys> shortcutLights{};
    Point locateLabelOrigin{};
    Point shortcutsLabelOrigin{};
    bool lowerTracksShown = true;
};

class KeyboardView : public CommonToolsView {
public:
    enum Group : int { kLetterGroup, kKeypadGroup, kMenuGroup, kReturnGroup };

    KeyboardView(platform::Bitmap *bitmap, Rect frame, const std::string &name);

    void SetFrame(Rect frame) override;
    void Draw(Rect update) override;
    void Animate(int phase) override;
    void UpdateShiftStatus(int light);
    void PressButton(int code);

    MORVAPictureButton *Key(Group group, int index) const;
    int LetterShiftIndex() const { return letterShiftIndex; }
    int MenuShiftIndex() const { return menuShiftIndex; }

private:
    std::array<MORVAPictureButton *, kLetterKeys> letterKeys{};
    std::array<MORVAPictureButton *, kLocateKeys> keypadKeys{};
    std::array<MORVAPictureButton *, kMenuKeys> keyboardMenuKeys{};
    MORVAPictureButton *returnKey = nullptr;
    int32_t letterShiftIndex = -1;
    int32_t menuShiftIndex = -1;
};

}  // namespace views
