#pragma once

// The OCR and translation module: its command bodies (owner 17) and its
// managed state (the recognition engine, the translation keys).

#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/clipboard_text_writer.h"
#include "platform/credential_store.h"
#include "platform/http_client.h"
#include "platform/recognition_workers.h"
#include "platform/text_recognizer.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::shell {
class Shell;
}

namespace orvane::ocr {

struct ModuleInputs {
    // The OS services: the registry outlives the bodies; the module keeps
    // the others.
    std::unique_ptr<platform::TextRecognizer> recognizer;
    // Where saved captures are read for the library's index; null: by the
    // recogniser above, in this process.
    std::unique_ptr<platform::RecognitionWorkers> capture_readers;
    std::unique_ptr<platform::HttpClient> http;
    std::unique_ptr<platform::CredentialStore> credentials; // null: no key is ever found
    std::unique_ptr<platform::ClipboardTextWriter> clipboard;
    shell::Shell* shell; // the clipboard is written on its main thread; null in tests without one
    commands::StateRegistry& states;
};

inline constexpr int module_owner = 17;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
