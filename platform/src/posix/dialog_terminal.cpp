// Dialogs and message boxes on the controlling terminal.
// Not built yet: there is no terminal presenter.
#include "posix/dialog_presenter.h"

namespace lmplat::dialogs {

std::unique_ptr<Presenter> OpenTerminalPresenter() { return nullptr; }

}  // namespace lmplat::dialogs
