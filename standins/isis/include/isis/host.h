// The ISIS host framework: what a program uses to run a driver module.
//
// A program loads a driver module by name (the driver list in the Windows
// directory says where it is), gets one handle with an identification word,
// opens the scanner connection, reads and sets tags against the choices the
// driver declared, and runs the page cycle. Tag values, declarations and
// choice blocks live in the framework; a set goes through the driver's
// PixMain (so the driver sees and checks it) and is stored by the framework's
// default handling only when the current choices allow it.
//
// Image data arrives either as the destination of Read() or, with an image
// sink installed, also through the handle's chained record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "isis/pix.h"

namespace isis {

// A number as the framework holds it: num / denom, denom positive (1 for
// SHORT and LONG).
struct Rational {
    int32_t num = 0;
    int32_t denom = 1;
};

// The choices a tag has now, the chain evaluated against the current values.
// Rationals are kept whole: comparisons use the value (30/1 is 60/2), and
// Describe shows it ("30..300 step 2.5"; "num/denom" where no short decimal
// gives it exactly).
struct Choices {
    enum class Kind { None, List, Range };
    Kind kind = Kind::None;
    uint16_t type = 0;               // TIFF type of the entries
    std::vector<std::string> texts;  // list entries as text (1043); numbers in decimal,
                                     // rationals as "num/denom"
    std::vector<Rational> values;    // list entries as numbers
    std::vector<int32_t> numbers;    // the same as whole numbers (a rational's value rounded down)
    Rational low, high, increment;   // a range: minimum, maximum, step
    int32_t min = 0, max = 0, step = 0;  // the same as whole numbers (rounded down)
    // "one of: a, b, c", "60..600 step 5" or "30..300 step 2.5"
    std::string Describe() const;
    bool Allows(int32_t value) const;
    bool Allows(Rational value) const;
    // A number, "num/denom" or a decimal ("2.5") for numeric tags; the text itself for ASCII.
    bool Allows(const std::string& text) const;
};

// The current value of a tag.
struct TagValue {
    uint16_t type = 0;
    int32_t number = 0;  // SHORT, LONG; Num of a RATIONAL
    int32_t denom = 1;   // RATIONAL
    std::string text;    // ASCII
    bool set = false;    // a value was ever stored
};

// The result of a message, taken apart.
struct Status {
    int32_t raw = 0;
    bool ok() const { return raw >= 0; }
    int32_t error() const { return PixStatusError(raw); }  // 0 or the ISIS error number
    uint16_t id() const { return static_cast<uint16_t>(raw & 0xFFFF); }
};

class Driver {
public:
    // Load a driver module by its name in the driver list ("LUMEDRA"), or by
    // a path (containing a separator). Null with the reason in *error.
    static std::unique_ptr<Driver> Load(const std::string& name, std::string* error);
    ~Driver();  // closes an open connection, frees the handle and the module
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Any message through PixMain. Sets that the driver sends back through
    // lpCode re-enter PixMain; they nest at most 8 deep (then PIX_ERR_NESTING).
    int32_t Send(uint16_t message, int32_t lParam1, PixLParam lParam2);

    int32_t ListSetup();  // 259
    // 1312. After a successful open the framework checks every stored value
    // against its choices and the chain of blocks as declared.
    int32_t Open();
    int32_t Close();  // 1328

    // What the driver got wrong, as the framework found it (a default
    // outside its choices, a chain not walked as declared, a value a change
    // left outside its choices because the driver did not declare it as a
    // dependent). Each text names the tag or block; each is also written to
    // stderr as "isis: driver error: <text>" when found. Never repaired.
    std::vector<std::string> DriverErrors() const;

    // Tags.
    std::vector<uint16_t> Tags() const;  // declared, in declaration order
    bool Declared(uint16_t tag) const;
    uint16_t TypeOf(uint16_t tag) const;  // 0 when not declared
    std::optional<TagValue> Get(uint16_t tag) const;
    Choices ChoicesOf(uint16_t tag) const;
    int32_t ChoiceCount(uint16_t tag);                    // 1040 through the framework
    std::string ChoiceText(uint16_t tag, int32_t index);  // 1043 through the framework
    std::vector<uint16_t> Dependents(uint16_t tag) const;
    // Sets through PixMain (800, 801, 802). A refused value leaves the tag as
    // it was and returns a failure status.
    Status SetNumber(uint16_t tag, int32_t value);
    Status SetRational(uint16_t tag, int32_t num, int32_t denom);
    Status SetText(uint16_t tag, const std::string& text);
    // Set by the tag's type: a number, "num/denom" or text.
    Status SetFromText(uint16_t tag, const std::string& value);
    // 786: the setup value of a tag as the driver reports it.
    std::string GetSetup(uint16_t tag, Status* status = nullptr);

    // Page cycle.
    Status StartPage();                                  // 1314
    int32_t Read(uint8_t* destination, uint16_t count);  // 1538: count, 0 or failure
    Status EndPage();                                    // 1331
    Status NextPageReady(bool* ready);                   // 1540
    // Also receive image data through the chained handle (its hData set);
    // a negative return of the sink is passed back to the driver.
    void SetImageSink(std::function<int32_t(const uint8_t*, uint16_t)> sink);

    uint16_t Id() const;
    PIXDRVHANDLE* Handle();
    void* Instance();  // the module instance the driver reported through 545
    std::string Path() const;

    struct Impl;

private:
    explicit Driver(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "ISIS error -4401" and a short description for framework errors.
std::string ErrorText(int32_t status);

// The driver list: <windows>\PIXDRV.INI, section [Drivers], key = driver
// name, value = the module's path below the Windows directory ("\ISIS\LUMEDRA.DLL").
// The names listed are those of the key "Names" (comma-separated) whose own
// key gives such a path.
std::vector<std::string> ListDrivers();

}  // namespace isis
