// A device service of a scanner (lamp, push buttons, power saving, flash
// memory, colour matrix): it registers its data types in the READ(10) and
// SEND(10) tables when it is made, reports its state as key=value lines and
// may take text controls of its own. The scanner makes a service only when
// the model offers it, so the data types of a missing service are unknown
// to the device.
#pragma once

#include <string>
#include <vector>

#include "data_transfer.h"

namespace simscsi {

struct TransferTables {
    DataTypeTable& read;
    DataTypeTable& send;
};

class DeviceService {
public:
    virtual ~DeviceService() = default;
    // "key=value" lines, each ending in '\n'.
    virtual void describe(std::string& text) const = 0;
    // True when the words were for this service, with the result in ok.
    virtual bool control(const std::vector<std::string>& words, std::string& reply, bool& ok) {
        (void)words;
        (void)reply;
        (void)ok;
        return false;
    }
};

}  // namespace simscsi
