// The Recycle Bin through IFileOperation. A file the Recycle Bin would not take (too large, a
// drive without one) is deleted for good by the shell; the progress sink refuses that delete.

#include "platform/trash.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fmt/format.h>

#include "platform/win32/com_ptr.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

using win32::ComPtr;

// Learns where the file went; stops a delete that would not recycle.
class RecycleSink final : public IFileOperationProgressSink {
public:
    std::wstring recycled_path;
    bool refused = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IFileOperationProgressSink) {
            *object = static_cast<IFileOperationProgressSink*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of the one call that uses it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) return S_OK;
        refused = true;
        return E_ABORT;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result,
                                             IShellItem* created) override {
        if (SUCCEEDED(result) && created) {
            PWSTR path = nullptr;
            if (SUCCEEDED(created->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                recycled_path = path;
                CoTaskMemFree(path);
            }
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

std::string failure(const char* what, HRESULT hr) {
    return fmt::format("{} hr=0x{:08X}", what, static_cast<std::uint32_t>(hr));
}

// The Recycle Bin keeps each file as $R<id> beside its record $I<id>.
std::wstring record_of(const std::wstring& recycled) {
    const std::size_t name = recycled.find_last_of(L"\\/") + 1;
    if (recycled.compare(name, 2, L"$R") != 0) return {};
    return recycled.substr(0, name) + L"$I" + recycled.substr(name + 2);
}

}  // namespace

bool move_to_trash(const std::string& path, TrashedFile& trashed, std::string& reason) {
    // The calling thread may not have COM yet; a second initialisation is only counted.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct ComUser {
        bool owns;
        ~ComUser() {
            if (owns) CoUninitialize();
        }
    } com{SUCCEEDED(initialised)};

    ComPtr<IShellItem> item;
    HRESULT hr = SHCreateItemFromParsingName(win32::widen(path).c_str(), nullptr, IID_IShellItem,
                                             reinterpret_cast<void**>(item.put()));
    if (FAILED(hr)) {
        reason = failure("no shell item", hr);
        return false;
    }
    ComPtr<IFileOperation> operation;
    hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                          reinterpret_cast<void**>(operation.put()));
    if (FAILED(hr)) {
        reason = failure("no file operation", hr);
        return false;
    }
    RecycleSink sink;
    DWORD cookie = 0;
    hr = operation->SetOperationFlags(FOF_NO_UI | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE);
    if (SUCCEEDED(hr)) hr = operation->Advise(&sink, &cookie);
    if (SUCCEEDED(hr)) hr = operation->DeleteItem(item.get(), nullptr);
    if (SUCCEEDED(hr)) hr = operation->PerformOperations();
    if (cookie != 0) operation->Unadvise(cookie);
    if (sink.refused) {
        reason = "the Recycle Bin does not take it";
        return false;
    }
    if (FAILED(hr) || sink.recycled_path.empty()) {
        reason = failure("not recycled", FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    trashed = {path, win32::narrow(sink.recycled_path), win32::narrow(record_of(sink.recycled_path))};
    return true;
}

RestoreOutcome restore_from_trash(const TrashedFile& trashed, std::string& reason) {
    // Without MOVEFILE_REPLACE_EXISTING a file at the original path is never replaced.
    if (!MoveFileExW(win32::widen(trashed.trashed_path).c_str(),
                     win32::widen(trashed.original_path).c_str(), 0)) {
        const DWORD error = GetLastError();
        reason = fmt::format("error {}", error);
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RestoreOutcome::occupied
                                                                           : RestoreOutcome::failed;
    }
    if (!trashed.info_path.empty()) DeleteFileW(win32::widen(trashed.info_path).c_str());
    return RestoreOutcome::restored;
}

}  // namespace platform
