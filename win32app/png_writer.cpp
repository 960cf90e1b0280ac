/*
 * Encodes a bitmap through COM objects of the imaging component. savePng readies COM for the
 * thread and calls encode, which throws the first failing HRESULT; savePng removes a file already
 * begun and throws a runtime_error that names the path instead. The COM holders release their
 * interfaces when encode is left, by return or by throw.
 */
#include "png_writer.h"

#include <objbase.h>
#include <wincodec.h>

#include <stdexcept>

#include "timeline_texts.h"
#include "wide_text.h"

namespace win32app {

namespace {

// Holds one COM interface and releases it.
template <typename Interface>
class Com {
  public:
    Com() = default;
    ~Com() {
        if (pointer_)
            pointer_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    // For calls that hand back a new interface. Use it on an empty holder: a pointer already held
    // would be overwritten without its Release.
    Interface** out() { return &pointer_; }

  private:
    Interface* pointer_ = nullptr;
};

// COM for this thread while it lives, if it was not there already.
class ComApartment {
  public:
    ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        // S_FALSE (COM was already set up here in the same mode) counts as success and needs its
        // own CoUninitialize; after an error, such as another mode on this thread, there is
        // nothing to undo.
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

  private:
    HRESULT result_;
};

void encode(HBITMAP bitmap, const std::wstring& path, bool& opened) {
    const auto check = [](HRESULT result) {
        if (FAILED(result))
            throw HRESULT(result);
    };
    Com<IWICImagingFactory> factory;
    check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())));
    Com<IWICBitmap> source;
    check(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, source.out()));
    UINT width = 0, height = 0;
    check(source->GetSize(&width, &height));
    Com<IWICStream> stream;
    check(factory->CreateStream(stream.out()));
    check(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
    // Set only once the stream has the file: after an earlier failure savePng must leave alone
    // whatever is at the path.
    opened = true;
    Com<IWICBitmapEncoder> encoder;
    check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()));
    check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    check(encoder->CreateNewFrame(frame.out(), options.out()));
    check(frame->Initialize(options.get()));
    check(frame->SetSize(width, height));
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    check(frame->SetPixelFormat(&format));
    check(frame->WriteSource(source.get(), nullptr));
    check(frame->Commit());
    // The frame has to be committed before the encoder, which then finishes the file.
    check(encoder->Commit());
}

}  // namespace

void savePng(HBITMAP bitmap, const std::wstring& path) {
    ComApartment apartment;
    bool opened = false;
    try {
        encode(bitmap, path, opened);
    } catch (HRESULT) {
        // Leaving encode has released the stream, so the file is no longer held open here.
        if (opened)
            ::DeleteFileW(path.c_str());  // a half-written file is no picture
        throw std::runtime_error(app::timeline_texts::notWrittenText(narrow(path)));
    }
}

}  // namespace win32app
