// How a dialog ended, for the window that showed it.
#pragma once

enum class TModalResult { mrNone, mrOk, mrCancel };
