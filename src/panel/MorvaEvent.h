// An input event of five words: type, a key code or sub-command, two
// parameters and an optional text. Every input source builds one and hands
// it to the dialog manager (theUserInterface->QueueEvent).
//
// | type | meaning     | word 2             | word 3                 | word 4              |
// |------|-------------|--------------------|------------------------|---------------------|
// | 1, 2 | key press, release | key code 0..601 | 0                  | 0                   |
// | 3    | jog wheel   | 0                  | wheel counter          | movement, signed    |
// | 4    | touch strip | strip event code   | position 0..127 (low byte) | 0               |
// | 5    | tick        | -                  | -                      | -                   |
// | 6    | menu path   | 0                  | 0                      | 0 (the text: word 5)|
// | 100  | remote command | sub-command     | see the dialog manager | see there           |
//
// The event owns a copy of its text (word 5), so it may outlive the
// producer's buffer; String() is null when there is none.
#pragma once

#include <string>

class MorvaEvent {
public:
    MorvaEvent(unsigned int type, unsigned int button, unsigned int param3, unsigned int param4,
               const char *text = nullptr)
        : type(type), button(button), param3(param3), param4(param4), hasText(text != nullptr), text(text ? text : "")
    {}
    ~MorvaEvent() = default;

    // By position.
    unsigned int Param1() const { return type; }
    unsigned int Param2() const { return button; }
    unsigned int Param3() const { return param3; }
    unsigned int Param4() const { return param4; }
    const char *Param5() const { return String(); }
    void Param1(unsigned int value) { type = value; }
    void Param2(unsigned int value) { button = value; }

    // By role.
    unsigned int Type() const { return type; }
    unsigned int Button() const { return button; }
    unsigned int StripEvent() const { return button; }
    unsigned int WheelCounter() const { return param3; }
    unsigned int Position() const { return param3 & 0xFF; }
    int WheelMovement() const { return int(param4); }
    const char *String() const { return hasText ? text.c_str() : nullptr; }
    const std::string &Text() const { return text; }

private:
    unsigned int type;
    unsigned int button;
    unsigned int param3;
    unsigned int param4;
    bool hasText;
    std::string text;
};
