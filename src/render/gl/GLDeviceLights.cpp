// Lighting on the GL device: lights, material, ambient light, the vertex program for spot cones.
#include "render/gl/GLDevice.h"

#include "core/Log.h"
#include "render/gl/GLDeviceInternal.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

using GLDeviceInternal::InRange;

namespace
{
// Lighting of the original device in a vertex program: per light, diffuse and specular (local viewer,
// power 1) attenuated by 1 / (a0 + a1 d + a2 d^2), nothing beyond the light's range, and for spot lights
// full light inside the inner cone, none outside the outer one, a linear ramp of the cosine between them
// (falloff 1). Material diffuse is the vertex colour; specular goes to the secondary colour, which
// fixed-function GL adds after the texture stages. Texture coordinates, the reflection vector of
// environment mapping and the fog distance are passed on as fixed-function GL computes them.
const char* const kLightProgram = R"(#version 120
uniform float uEnabled[8];
uniform vec4 uCones[8]; // cos(inner / 2), cos(outer / 2), range, spot flag
uniform vec2 uEnvMap;   // reflection-vector coordinates on stage 0, stage 1
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
    vec3 n = gl_NormalMatrix * gl_Normal;
    vec3 toEye = -normalize(eye.xyz);
    vec3 color = gl_FrontMaterial.emission.rgb + gl_FrontMaterial.ambient.rgb * gl_LightModel.ambient.rgb;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (uEnabled[i] == 0.0) continue;
        vec3 toLight = gl_LightSource[i].position.xyz - eye.xyz;
        float d = length(toLight);
        if (d > uCones[i].z) continue;
        vec3 l = toLight / max(d, 1e-20);
        float factor = 1.0 / (gl_LightSource[i].constantAttenuation + gl_LightSource[i].linearAttenuation * d +
                              gl_LightSource[i].quadraticAttenuation * d * d);
        if (uCones[i].w != 0.0)
        {
            float rho = dot(-l, gl_LightSource[i].spotDirection);
            if (rho <= uCones[i].x)
            {
                if (rho <= uCones[i].y) continue;
                factor *= (rho - uCones[i].y) / (uCones[i].x - uCones[i].y);
            }
        }
        float nl = dot(n, l);
        if (nl <= 0.0) continue;
        color += factor * nl * gl_Color.rgb * gl_LightSource[i].diffuse.rgb;
        float nh = max(dot(n, normalize(l + toEye)), 0.0);
        specular += factor * pow(nh, gl_FrontMaterial.shininess) * gl_FrontMaterial.specular.rgb *
                    gl_LightSource[i].specular.rgb;
    }
    gl_FrontColor = gl_BackColor = vec4(clamp(color, 0.0, 1.0), gl_Color.a);
    gl_FrontSecondaryColor = gl_BackSecondaryColor = vec4(clamp(specular, 0.0, 1.0), 0.0);
    vec3 u = normalize(eye.xyz);
    vec3 nn = normalize(n);
    vec4 reflection = vec4(u - 2.0 * nn * dot(nn, u), 1.0);
    gl_TexCoord[0] = gl_TextureMatrix[0] * (uEnvMap.x != 0.0 ? reflection : gl_MultiTexCoord0);
    gl_TexCoord[1] = gl_TextureMatrix[1] * (uEnvMap.y != 0.0 ? reflection : gl_MultiTexCoord1);
    gl_FogFragCoord = abs(eye.z);
}
)";

// Ranges from here up are unlimited (the largest range the original device accepted).
const float kUnlimitedRange = 1.8446743e19f;

unsigned CompileLightProgram()
{
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(shader, 1, &kLightProgram, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char text[1024] = {};
        glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
        Log("Warning : light program does not compile (%s); spot cones and ranges are approximated.", text);
        glDeleteShader(shader);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        Log("Warning : light program does not link; spot cones and ranges are approximated.");
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
} // namespace

// --- lights ------------------------------------------------------------------------------------------

void CGLDevice::SetLighting(bool on)
{
    if (Recording([=, this] { SetLighting(on); })) return;
    m_lightingOn = on;
    ApplyEnable(m_applied.lighting, on, GL_LIGHTING);
}

void CGLDevice::SetMaterial(const Material* material)
{
    if (!material) return;
    const Material copy = *material;
    if (Recording([=, this] { SetMaterial(&copy); })) return;
    if (!m_context) return;
    MakeCurrent();
    auto set = [](GLenum name, const float* rgb)
    {
        const float c[4] = {rgb[0], rgb[1], rgb[2], 0.0f};
        glMaterialfv(GL_FRONT_AND_BACK, name, c);
    };
    // The diffuse colour comes from the vertices (colour material).
    set(GL_AMBIENT, copy.ambient);
    set(GL_EMISSION, copy.emissive);
    set(GL_SPECULAR, copy.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
}

void CGLDevice::GetLight(int index, Light* light)
{
    if (!InRange(index, 8) || !light) return;
    const Light& stored = m_lights[index].light;
    std::copy(stored.diffuse, stored.diffuse + 3, light->diffuse);
    std::copy(stored.position, stored.position + 3, light->position);
    light->range = stored.range;
}

void CGLDevice::SetLight(int index, const Light* light)
{
    if (!InRange(index, 8) || !light) return;
    const Light copy = *light;
    if (Recording([=, this] { SetLight(index, &copy); })) return;
    m_lights[index].light = copy;
    m_lightsDirty = m_lightUniformsDirty = true;
}

bool CGLDevice::EnableLight(int index, bool on)
{
    if (!InRange(index, 8)) return false;
    if (Recording([=, this] { EnableLight(index, on); })) return true;
    m_lights[index].enabled = on;
    m_lightsDirty = m_lightUniformsDirty = true;
    if (m_context)
    {
        MakeCurrent();
        on ? glEnable(GLenum(GL_LIGHT0 + index)) : glDisable(GLenum(GL_LIGHT0 + index));
    }
    return true;
}

void CGLDevice::UploadLights()
{
    // Called with the view matrix alone on the modelview stack: positions and directions given in
    // world space end up in camera space, where GL lights.
    for (int i = 0; i < 8; ++i)
    {
        if (!m_lights[i].enabled) continue;
        const Light& l = m_lights[i].light;
        const GLenum id = GLenum(GL_LIGHT0 + i);
        const float position[4] = {l.position[0], l.position[1], l.position[2], 1.0f};
        const float diffuse[4] = {l.diffuse[0], l.diffuse[1], l.diffuse[2], 1.0f};
        const float specular[4] = {l.specular[0], l.specular[1], l.specular[2], 1.0f};
        glLightfv(id, GL_POSITION, position);
        glLightfv(id, GL_DIFFUSE, diffuse);
        glLightfv(id, GL_SPECULAR, specular);
        glLightf(id, GL_CONSTANT_ATTENUATION, l.attenuation[0]);
        glLightf(id, GL_LINEAR_ATTENUATION, l.attenuation[1]);
        glLightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation[2]);
        if (l.spot)
        {
            float d[3] = {l.target[0] - l.position[0], l.target[1] - l.position[1],
                          l.target[2] - l.position[2]};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len > 0.0f)
                for (float& c : d)
                    c /= len;
            glLightfv(id, GL_SPOT_DIRECTION, d);
            // GL has one cone: the outer one, with a soft edge from the exponent.
            const float cutoff = std::clamp(l.outerCone * 0.5f * 57.29578f, 0.0f, 90.0f);
            glLightf(id, GL_SPOT_CUTOFF, cutoff);
            glLightf(id, GL_SPOT_EXPONENT, 1.0f);
        }
        else
            glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    }
}

void CGLDevice::SetAmbient(float r, float g, float b)
{
    if (Recording([=, this] { SetAmbient(r, g, b); })) return;
    if (!m_context) return;
    MakeCurrent();
    const float color[4] = {r, g, b, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, color);
}

// --- lighting vertex program -------------------------------------------------------------------------

bool CGLDevice::LightsNeedProgram() const
{
    if (m_lightProgramFailed) return false;
    for (const LightSlot& slot : m_lights)
        if (slot.enabled && (slot.light.spot || slot.light.range < kUnlimitedRange)) return true;
    return false;
}

void CGLDevice::BindLightProgram(bool on)
{
    if (on && !m_lightProgram)
    {
        m_lightProgram = CompileLightProgram();
        if (!m_lightProgram)
        {
            m_lightProgramFailed = true;
            return;
        }
        m_uniformEnabled = glGetUniformLocation(m_lightProgram, "uEnabled");
        m_uniformCones = glGetUniformLocation(m_lightProgram, "uCones");
        m_uniformEnvMap = glGetUniformLocation(m_lightProgram, "uEnvMap");
    }
    glUseProgram(on ? m_lightProgram : 0);
    // With a vertex program GL adds the secondary (specular) colour only when colour sum is enabled.
    on ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
    m_lightProgramBound = on;
    m_lightUniformsDirty = true;
}

void CGLDevice::UploadLightProgramUniforms()
{
    float enabled[8], cones[32];
    for (int i = 0; i < 8; ++i)
    {
        const Light& l = m_lights[i].light;
        enabled[i] = m_lights[i].enabled ? 1.0f : 0.0f;
        cones[i * 4 + 0] = std::cos(l.innerCone * 0.5f);
        cones[i * 4 + 1] = std::cos(l.outerCone * 0.5f);
        cones[i * 4 + 2] = l.range < kUnlimitedRange ? l.range : 3.4e38f;
        cones[i * 4 + 3] = l.spot ? 1.0f : 0.0f;
    }
    glUniform1fv(m_uniformEnabled, 8, enabled);
    glUniform4fv(m_uniformCones, 8, cones);
    glUniform2f(m_uniformEnvMap, m_stages[0].envMap ? 1.0f : 0.0f, m_stages[1].envMap ? 1.0f : 0.0f);
    m_lightUniformsDirty = false;
}
