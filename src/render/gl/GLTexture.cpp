/*
 * Creates OpenGL 2D textures from display-format pixels, optionally merging a separate alpha image
 * or compressing to DXT, and creates 2D and cube render targets backed by framebuffer objects. A
 * texture with a non-empty key is registered in the device's shared-texture table, so a later
 * texture with the same key reuses the GL name and takes another reference instead of uploading
 * again; the destructor deletes the name only when the device reports the last reference gone.
 * Uncompressed textures keep a CPU shadow copy that Lock hands out and Unlock writes back. Upload,
 * CreateRenderTarget, SetCubeFace, Lock, Unlock and the destructor make the device context current
 * before their GL calls.
 */
#include "render/gl/GLTexture.h"

#include "core/Log.h"
#include "render/TexturePixels.h"

#include <epoxy/gl.h>

#include <cstring>

namespace
{
// Upload parameters for one TexFormat: internal format, then client format and type for
// glTexImage2D, bytes per texel, and the depth reported through Bits.
struct GLFormat
{
    GLint internal;
    GLenum format;
    GLenum type;
    int bytes; // per texel (0: compressed)
    // For DXT formats this is the compressed rate per texel: 4 bits for DXT1, 8 for DXT5.
    int bits;
};

GLFormat FormatOf(TexFormat format)
{
    switch (format)
    {
    case TexFormat::A8R8G8B8:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 32};
    case TexFormat::X8R8G8B8:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 32};
    case TexFormat::A4R4G4B4:
        return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 16};
    case TexFormat::R5G6B5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 16};
    case TexFormat::X1R5G5B5:
        return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 16};
    case TexFormat::DXT1:
        return {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 0, 4};
    case TexFormat::DXT5:
        return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 8};
    }
    // A value outside the cases falls back to the X8R8G8B8 layout.
    return {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, 32};
}

// The display format of 16-bit modes is 5-6-5 here; 5-5-5 pixels (red mask 0x7C00) keep their own format.
TexFormat DisplayTexFormat(const CGLDevice* device)
{
    // Any display depth other than 16 bits uses X8R8G8B8.
    if (device->DisplayBits != 16) return TexFormat::X8R8G8B8;
    return device->RedMask == 0x7C00 ? TexFormat::X1R5G5B5 : TexFormat::R5G6B5;
}
} // namespace

CGLTexture::CGLTexture(CGLDevice* device) : CTexture(device), m_device(device)
{
    // The serial comes from registering with the device; the destructor's ForgetTexture undoes the
    // registration.
    m_serial = device->RegisterTexture(this);
}

CGLTexture::~CGLTexture()
{
    // The context is made current first because the deletes below act on whichever context is
    // current.
    m_device->MakeCurrent();
    m_device->ForgetTexture(this);
    if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
    if (m_depth) glDeleteRenderbuffers(1, &m_depth);
    if (m_texture)
    {
        // A shared texture goes with its last reference; a private one at once.
        if (m_sharedKey.empty() || m_device->ReleaseSharedTexture(m_sharedKey))
        {
            glDeleteTextures(1, &m_texture);
            // The device drops sampler state cached for this name, since glGenTextures may hand
            // the same name out again.
            m_device->ForgetSamplerState(m_texture);
        }
    }
}

// Makes m_texture a single-level, linearly filtered 2D texture of the given format filled from
// data, which may be null to leave it undefined as render targets do; compressed formats take
// dataSize bytes. A GL error during the upload deletes the texture and is fatal. Width, Height,
// Bits and m_format then describe the new texture, and the device's bindings are restored.
void CGLTexture::CreateTextureObject(int width, int height, TexFormat format, const void* data,
                                     size_t dataSize)
{
    const GLFormat f = FormatOf(format);
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &m_texture);
    m_device->ForgetSamplerState(m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Byte alignment and zero row length make GL read rows tightly packed: a 3-texel row of a
    // 16-bit format is 6 bytes, which 4-byte alignment would read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Earlier errors are drained so the check after the upload sees only errors raised by this
    // upload.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    if (f.bytes == 0)
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GLenum(f.internal), width, height, 0, GLsizei(dataSize),
                               data);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, f.internal, width, height, 0, f.format, f.type, data);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &m_texture);
        m_texture = 0;
        FatalError("Unable to create texture.");
    }
    m_format = format;
    Width = width;
    Height = height;
    Bits = f.bits;
    m_device->RestoreBindings();
}

// Reuses the GL texture published under key, copying its size and format and taking one more
// reference; an empty or unknown key returns false and changes nothing.
bool CGLTexture::AdoptShared(const std::string& key)
{
    if (key.empty()) return false;
    CRenderDevice::SharedTexture* shared = m_device->FindSharedTexture(key);
    if (!shared) return false;
    m_texture = static_cast<unsigned>(shared->handle);
    Width = shared->width;
    Height = shared->height;
    Bits = shared->bits;
    m_format = static_cast<TexFormat>(shared->format);
    ++shared->refCount;
    m_sharedKey = key;
    return true;
}

// Registers this texture's name, size and format under key so later AdoptShared calls can reuse
// it; with an empty key nothing is registered.
void CGLTexture::PublishShared(const std::string& key)
{
    if (key.empty()) return;
    CRenderDevice::SharedTexture& entry = m_device->AddSharedTexture(key, m_texture);
    entry.width = Width;
    entry.height = Height;
    entry.bits = Bits;
    entry.format = static_cast<int>(m_format);
    m_sharedKey = key;
}

// Width and Height must be set before the call. A texture already cached under CacheKey() is
// adopted and pixels are ignored, so even a null pixels pointer succeeds in that case.
bool CGLTexture::Upload(const void* pixels, const uint32_t* alpha)
{
    m_device->MakeCurrent();
    const std::string key = CacheKey();
    if (AdoptShared(key)) return true;
    if (!pixels) return false; // nothing cached under the key and nothing to upload
    if (!m_device->IsOpen()) FatalError("Unable to create texture.");
    if (Width <= 0 || Height <= 0 || Width > m_device->MaxTextureSize || Height > m_device->MaxTextureSize)
        FatalError("Unable to create texture.");

    const int count = Width * Height;
    const int displayBits = m_device->DisplayBits;
    const uint32_t redMask = m_device->RedMask;
    TexFormat format = DisplayTexFormat(m_device);
    std::vector<uint8_t> merged;
    const void* data = pixels;
    if (alpha)
    {
        // Alpha needs an alpha format: 8 bits per channel when the device allows it, otherwise
        // 4-4-4-4, so 64 x 64 texels merge into 16384 or 8192 bytes.
        format = m_device->AllowA8R8G8B8 ? TexFormat::A8R8G8B8 : TexFormat::A4R4G4B4;
        merged.resize(size_t(count) * (format == TexFormat::A8R8G8B8 ? 4 : 2));
        TexturePixels::MergeAlpha(pixels, alpha, count, displayBits, redMask, format == TexFormat::A8R8G8B8,
                                  merged.data());
        data = merged.data();
    }
    size_t dataSize = size_t(count) * size_t(FormatOf(format).bytes);
    std::vector<uint8_t> compressed;
    // When enabled and supported, compression replaces the merged data: the original pixels and
    // alpha are converted to ARGB and encoded as DXT5 with alpha or DXT1 without.
    if (m_device->TextureCompression && m_device->HasS3TC())
    {
        const std::vector<uint32_t> argb = TexturePixels::ToArgb(pixels, alpha, count, displayBits, redMask);
        compressed = TexturePixels::CompressDXT(argb.data(), Width, Height, alpha != nullptr);
        format = alpha ? TexFormat::DXT5 : TexFormat::DXT1;
        data = compressed.data();
        dataSize = compressed.size();
    }
    CreateTextureObject(Width, Height, format, data, dataSize);
    // Only uncompressed data is kept as a shadow, marked valid so Lock can return it without
    // reading back.
    if (FormatOf(format).bytes)
    {
        m_shadow.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
        m_shadowValid = true;
    }
    PublishShared(key);
    return true;
}

// Attaches the texture, face +X for cube maps, as colour attachment 0 and the depth renderbuffer
// if non-zero. Completeness is read while the new framebuffer is bound, and the device's
// framebuffer is restored before any failure is reported.
void CGLTexture::CreateFramebuffer(unsigned depth)
{
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    if (m_cube)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                               m_texture, 0);
    else
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    if (depth) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    m_device->RestoreFramebuffer();
    if (status != GL_FRAMEBUFFER_COMPLETE) FatalError("Cannot create Renderable texture (1)");
}

// flags 0 makes a square 2D target with its own 24-bit depth renderbuffer; flags with bit 0 set
// make a cube map when the device supports cube maps, using a depth buffer the device provides per
// size. Any other flags create nothing.
bool CGLTexture::CreateRenderTarget(int size, const std::string& name, int flags)
{
    m_device->MakeCurrent();
    if (!m_device->IsOpen() || size < 1 || size > m_device->MaxTextureSize)
        FatalError("Cannot create Renderable texture (1)");
    const TexFormat format = DisplayTexFormat(m_device);
    if (flags == 0)
    {
        // A named target is shared: a second one renders into the first one's colour surface, without a
        // depth buffer of its own. Unnamed targets are always private.
        if (AdoptShared(name))
        {
            CreateFramebuffer(0);
            return true;
        }
        CreateTextureObject(size, size, format, nullptr, 0);
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
        if (glGetError() != GL_NO_ERROR) FatalError("Cannot create Renderable texture (2)");
        CreateFramebuffer(m_depth);
        PublishShared(name);
        return true;
    }
    if ((flags & 1) && m_device->CubeMapSupport)
    {
        const GLFormat f = FormatOf(format);
        glActiveTexture(GL_TEXTURE0);
        glGenTextures(1, &m_texture);
        m_device->ForgetSamplerState(m_texture);
        glBindTexture(GL_TEXTURE_CUBE_MAP, m_texture);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        while (glGetError() != GL_NO_ERROR)
        {
        }
        // All six faces are allocated with no data; GL_TEXTURE_CUBE_MAP_POSITIVE_X + face walks
        // +X, -X, +Y, -Y, +Z, -Z.
        for (int face = 0; face < 6; ++face)
            glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, f.internal, size, size, 0,
                         f.format, f.type, nullptr);
        if (glGetError() != GL_NO_ERROR) FatalError("Cannot Cubemap texture.");
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        m_cube = true;
        m_format = format;
        Width = Height = size;
        Bits = f.bits;
        const unsigned depth = m_device->SharedCubeDepth(size);
        if (!depth) FatalError("Cannot CubeMap DepthBuffer.");
        CreateFramebuffer(depth);
        m_device->RestoreBindings();
    }
    return false;
}

// Re-attaches face 0..5 of a cube render target as colour attachment 0, leaves that framebuffer
// bound and reports the face to the device; face 2, for instance, is +Y.
void CGLTexture::SetCubeFace(int face)
{
    if (!m_cube || !m_device->IsOpen()) FatalError("Cannot set CubeMap level on standard texture.");
    if (face < 0 || face > 5) FatalError("Invalid cube face %d.", face);
    m_face = face;
    m_device->MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                           GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), m_texture, 0);
    m_device->RenderToCubeFace(this, face);
}

void* CGLTexture::Lock(int* pitch)
{
    const GLFormat f = FormatOf(m_format);
    // Locking is refused for textures without a GL name, for cube maps and for compressed formats,
    // which have no per-texel layout to hand out.
    if (!m_texture || m_cube || f.bytes == 0)
    {
        Log("Warning : texture [%s] cannot be locked.", Name.c_str());
        if (pitch) *pitch = 0;
        return nullptr;
    }
    // Render targets change on the GPU side: read them back. Uploaded textures keep their last pixels.
    if (!m_shadowValid || m_framebuffer)
    {
        m_device->MakeCurrent();
        // The shadow holds width x height x bytes: 256 x 256 at A8R8G8B8 is 262144 bytes with a
        // pitch of 1024.
        m_shadow.resize(size_t(Width) * size_t(Height) * size_t(f.bytes));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        // Byte pack alignment keeps the read-back rows tight so they match the pitch returned
        // below.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, f.format, f.type, m_shadow.data());
        m_device->RestoreBindings();
        m_shadowValid = true;
    }
    if (pitch) *pitch = Width * f.bytes;
    return m_shadow.data();
}

// Writes the whole shadow back to level 0; does nothing for textures Lock refuses or when no
// shadow has been filled.
void CGLTexture::Unlock()
{
    const GLFormat f = FormatOf(m_format);
    if (!m_texture || m_cube || f.bytes == 0 || !m_shadowValid) return;
    m_device->MakeCurrent();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Width, Height, f.format, f.type, m_shadow.data());
    m_device->RestoreBindings();
}

// Only looks the key up; unlike AdoptShared it takes no reference.
bool CGLTexture::IsCached(const std::string& key)
{
    return m_device->FindSharedTexture(key) != nullptr;
}

