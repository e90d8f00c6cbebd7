/*
 * Draws the preview with OpenGL from the camera and the group of nodes given to the constructor.
 * initializeGL builds two shader programs and the fixed buffers; paintGL then calls Sync, which
 * uploads the nodes whose revision numbers differ from the recorded ones, and draws opaque nodes,
 * axes and translucent nodes in that order. nodes_ runs parallel to scene.Children, index for
 * index. GL names belong to one context, so Release frees them before that context goes, and
 * initialised_ tells whether they exist. A failure sets failed_ and goes to the callback; from
 * then on paintGL only clears to grey.
 */
#include "app/preview_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>

#include "app/opengl_probe.h"
#include "imageio/resample.h"

namespace {

constexpr float kSceneAmbient = 0.2f; // the fixed pipeline's global ambient
constexpr float kLightAmbient = 0.9f;
constexpr float kLightDiffuse = 1.0f;
constexpr float kNearPlane = 0.1f;
// The far plane lies at kNearPlane + kDepthOfView, so 90.1 in front of the eye; anything beyond it
// is clipped.
constexpr float kDepthOfView = 90.0f;
constexpr float kAxisLength = kDepthOfView;

// Vertex layouts: position, normal, texture coordinate for surfaces; position, colour for lines.
constexpr int kSurfaceFloats = 8;
// Both counts set the stride of the buffers, so they must agree with what CubeVertices,
// UploadGeometry and AxisVertices write and with the offsets given to glVertexAttribPointer.
constexpr int kLineFloats = 6;
// The locations are the same in both programs: BuildProgram binds the shader names to them, so
// that the drawing code needs no lookup. Position has to keep 0, because an OpenGL 2.1 context
// issues vertices through that attribute.
enum : GLuint {
    kPositionAttribute = 0,
    kNormalAttribute = 1,
    kTexCoordAttribute = 2,
    kColourAttribute = 3
};

// The same shaders for both OpenGL paths; the prologue gives the keywords of each GLSL version.
const char* const kCorePrologueVertex = "#version 330 core\n#define ATTRIBUTE in\n#define VARYING out\n";
// The core version declares an output of its own for FRAGMENT, while the legacy one writes the
// built-in gl_FragColor. The version directive has to stay at the very start of the joined source,
// so nothing may be put before a prologue.
const char* const kCorePrologueFragment = "#version 330 core\n#define VARYING in\n#define TEXTURE texture\nout vec4 "
                                          "fragColour;\n#define FRAGMENT fragColour\n";
const char* const kLegacyPrologueVertex = "#version 120\n#define ATTRIBUTE attribute\n#define VARYING varying\n";
const char* const kLegacyPrologueFragment =
    "#version 120\n#define VARYING varying\n#define TEXTURE texture2D\n#define FRAGMENT gl_FragColor\n";

// Lit per vertex as the fixed pipeline does: the colour is limited before it is interpolated.
const char* const kSurfaceVertex = R"(
uniform mat4 modelViewProjection;
uniform mat3 normalToScene;
uniform vec3 towardLight;
uniform vec4 ambient;
uniform vec4 diffuse;
ATTRIBUTE vec3 position;
ATTRIBUTE vec3 normal;
ATTRIBUTE vec2 texCoord;
VARYING vec4 lit;
VARYING vec2 st;
void main()
{
    vec3 n = normalToScene * normal;
    float len = length(n);
    if (len > 0.0)
        n = n / len;
    float d = max(dot(n, towardLight), 0.0);
    lit = vec4(clamp(ambient.rgb + d * diffuse.rgb, 0.0, 1.0), diffuse.a);
    st = texCoord;
    gl_Position = modelViewProjection * vec4(position, 1.0);
}
)";

// mode 0: the material alone; 1: decal; 2: modulate. Pictures go up top row first, so the top
// of the picture, t = 1, is read at row 0.
const char* const kSurfaceFragment = R"(
uniform sampler2D image;
uniform int mode;
VARYING vec4 lit;
VARYING vec2 st;
void main()
{
    vec4 c = lit;
    if (mode != 0) {
        vec4 t = TEXTURE(image, vec2(st.x, 1.0 - st.y));
        if (mode == 1)
            c = vec4(mix(lit.rgb, t.rgb, t.a), lit.a);
        else
            c = lit * t;
    }
    FRAGMENT = c;
}
)";

// The axis colours pass through unlit; the matrix already holds the turn of the group or node
// whose axes are drawn.
const char* const kLineVertex = R"(
uniform mat4 modelViewProjection;
ATTRIBUTE vec3 position;
ATTRIBUTE vec3 colour;
VARYING vec3 lineColour;
void main()
{
    lineColour = colour;
    gl_Position = modelViewProjection * vec4(position, 1.0);
}
)";

// Dotted: every axis starts at the group's origin, which the camera looks at, so the distance
// from the view's centre runs along each line.
const char* const kLineFragment = R"(
uniform vec2 centre;
uniform float dotPixels;
VARYING vec3 lineColour;
void main()
{
    if (mod(floor(length(gl_FragCoord.xy - centre) / dotPixels), 2.0) >= 1.0)
        discard;
    FRAGMENT = vec4(lineColour, 1.0);
}
)";

// Turns the node's direction and up into a matrix: each axis from PreviewNodeAxes becomes a
// column, multiplied by its own scale factor, so that the scale works along the node's own axes.
// There is no translation, so every node stays centred on the group's origin. A scale of 1, 1, 1
// gives the turn alone, as the group and the axes use it.
QMatrix4x4 NodeMatrix(const TDbl3D& direction, const TDbl3D& up, const TDbl3D& scale)
{
    const std::array<TDbl3D, 3> axes = PreviewNodeAxes(direction, up);
    QMatrix4x4 m;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            m(row, column) = float(axes[std::size_t(column)][std::size_t(row)] * scale[std::size_t(column)]);
    return m;
}

// A cube of edge 1 about the origin; inward faces turn their normals and their winding, so that
// from inside they are the front faces.
std::vector<float> CubeVertices(bool inward)
{
    struct Face {
        QVector3D n, a, b; // a x b = n: counter-clockwise seen from outside
    };
    const Face faces[] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    std::vector<float> out;
    out.reserve(36 * kSurfaceFloats);
    for (const Face& f : faces) {
        // Halving gives the edge of 1: for n = (1, 0, 0) the centre is (0.5, 0, 0) and the first
        // corner, c - a - b, is (0.5, -0.5, 0.5).
        const QVector3D c = f.n * 0.5f, a = f.a * 0.5f, b = f.b * 0.5f;
        const QVector3D corners[4] = {c - a - b, c + a - b, c + a + b, c - a + b};
        const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        // Two triangles share the diagonal from corner 0 to corner 2. The reversed order swaps the
        // last two corners of each, which turns its winding round. Six faces of six vertices make
        // the 36 that DrawNode asks for.
        const int outward[6] = {0, 1, 2, 0, 2, 3};
        const int reversed[6] = {0, 2, 1, 0, 3, 2};
        const QVector3D n = inward ? -f.n : f.n;
        for (int k : inward ? reversed : outward) {
            out.insert(out.end(),
                       {corners[k].x(), corners[k].y(), corners[k].z(), n.x(), n.y(), n.z(), st[k][0], st[k][1]});
        }
    }
    return out;
}

// Builds six lines from the origin, one for each half axis, which makes the 12 vertices that
// DrawAxes draws. X is red, Y green and Z blue, with the negative half at half strength: the line
// along -X ends at (-90, 0, 0) in the colour (0.5, 0, 0).
std::vector<float> AxisVertices()
{
    std::vector<float> out;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {-1.0f, 1.0f}) {
            float end[3] = {0, 0, 0};
            end[axis] = sign * kAxisLength;
            float colour[3] = {0, 0, 0};
            colour[axis] = sign > 0 ? 1.0f : 0.5f;
            out.insert(out.end(), {0, 0, 0, colour[0], colour[1], colour[2]});
            out.insert(out.end(), {end[0], end[1], end[2], colour[0], colour[1], colour[2]});
        }
    }
    return out;
}

// The picture shrunk, keeping its shape, until neither side exceeds limit: for a driver whose
// textures are smaller.
TPicture32 Reduced(const TPicture32& picture, int limit)
{
    // The longer side sets the scale: 8192 by 2048 with a limit of 4096 gives 0.5, so 4096 by
    // 1024. The lower clamp serves very thin pictures: at the same limit, 10000 by 1 would
    // otherwise come out with a height of 0.
    const double scale = double(limit) / double(std::max(picture.Width, picture.Height));
    const int width = std::clamp(int(std::floor(picture.Width * scale)), 1, limit);
    const int height = std::clamp(int(std::floor(picture.Height * scale)), 1, limit);
    return ResampleLanczos3(picture, width, height);
}

} // namespace

TPreviewRenderer::TPreviewRenderer(QWidget& owner, const TPreviewCamera& camera, const TPreviewGroup& scene, bool core,
                                   std::function<void(const QString&)> failed)
    : QOpenGLWidget(&owner), camera_(camera), scene_(scene), core_(core), onFailure_(std::move(failed))
{
    // The format has to be set before the widget makes its context, which takes it over then.
    setFormat(PreviewSurfaceFormat(core));
    // The owner takes the mouse and the drops.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

TPreviewRenderer::~TPreviewRenderer()
{
    Release();
    // QOpenGLWidget's own destructor destroys the context, when this part of the object is gone
    // already.
    disconnect(contextEnding_);
}

void TPreviewRenderer::Release()
{
    // Both the destructor and the end of the context lead here; clearing initialised_ makes a
    // second call do nothing. GL names can only be deleted with their own context current, hence
    // makeCurrent before FreeObjects.
    if (!initialised_ || !context())
        return;
    makeCurrent();
    FreeObjects();
    doneCurrent();
    initialised_ = false;
}

void TPreviewRenderer::paintEvent(QPaintEvent* event)
{
    // When no context could be made, initializeGL had no chance to report anything, so the failure
    // is noticed after the base class has tried to paint. Testing failed_ keeps later paints from
    // reporting it again.
    QOpenGLWidget::paintEvent(event);
    if (!isValid() && !failed_)
        Fail(QStringLiteral("the OpenGL view could not make its context"));
}

void TPreviewRenderer::Fail(const QString& problem)
{
    // Set before the callback, so that a paint caused from inside it does not report a second
    // time. The callers are still within paintEvent or initializeGL, so the callback must not
    // destroy this widget on the spot.
    failed_ = true;
    onFailure_(problem);
}

bool TPreviewRenderer::BuildProgram(QOpenGLShaderProgram& program, const char* vertex, const char* fragment, bool lines)
{
    const QByteArray v = QByteArray(core_ ? kCorePrologueVertex : kLegacyPrologueVertex) + vertex;
    const QByteArray f = QByteArray(core_ ? kCorePrologueFragment : kLegacyPrologueFragment) + fragment;
    if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, v) ||
        !program.addShaderFromSourceCode(QOpenGLShader::Fragment, f))
        return false;
    // Attribute bindings take effect at the link, so they have to come before it. The lines
    // program has a colour where the surface program has a normal and a texture coordinate.
    program.bindAttributeLocation("position", kPositionAttribute);
    if (lines) {
        program.bindAttributeLocation("colour", kColourAttribute);
    } else {
        program.bindAttributeLocation("normal", kNormalAttribute);
        program.bindAttributeLocation("texCoord", kTexCoordAttribute);
    }
    return program.link();
}

void TPreviewRenderer::initializeGL()
{
    // A new context (the first, or after the widget moved to another window) owns nothing yet.
    nodes_.clear();
    initializeOpenGLFunctions();
    // Drops the connection to an earlier context, so that Release answers only to the end of the
    // present one.
    disconnect(contextEnding_);
    contextEnding_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { Release(); });

    surface_ = std::make_unique<QOpenGLShaderProgram>();
    lines_ = std::make_unique<QOpenGLShaderProgram>();
    if (!BuildProgram(*surface_, kSurfaceVertex, kSurfaceFragment, false) ||
        !BuildProgram(*lines_, kLineVertex, kLineFragment, true)) {
        // The second program is not built when the first fails, so a linked surface program means
        // that the fault lies in the lines. The log is cut to 300 characters for the message.
        const QString log = (surface_->isLinked() ? lines_->log() : surface_->log()).trimmed();
        FreeObjects();
        Fail(QStringLiteral("the preview's shaders do not build: %1").arg(log.left(300)));
        return;
    }
    if (core_) {
        // A core profile draws nothing without a vertex array object; one serves every draw.
        vertexArray_ = std::make_unique<QOpenGLVertexArrayObject>();
        if (!vertexArray_->create()) {
            FreeObjects();
            Fail(QStringLiteral("no vertex array object"));
            return;
        }
        vertexArray_->bind();
    }

    const std::vector<float> outward = CubeVertices(false);
    const std::vector<float> inward = CubeVertices(true);
    const std::vector<float> axes = AxisVertices();
    // These three buffers are filled once for each context. Nodes of kind Cube share the two cube
    // buffers and differ only in matrix and material.
    GLuint buffers[3] = {};
    glGenBuffers(3, buffers);
    cube_ = buffers[0];
    cubeInward_ = buffers[1];
    axes_ = buffers[2];
    glBindBuffer(GL_ARRAY_BUFFER, cube_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(outward.size() * sizeof(float)), outward.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, cubeInward_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(inward.size() * sizeof(float)), inward.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, axes_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(axes.size() * sizeof(float)), axes.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture_);
    // 3.0 made mipmap generation core; a 2.1 context has it only by extension.
    const QOpenGLContext* gl = context();
    mipmaps_ = gl->format().version() >= qMakePair(3, 0) || gl->hasExtension("GL_ARB_framebuffer_object") ||
               gl->hasExtension("GL_EXT_framebuffer_object");
    // Set last: until then paintGL only clears and Release does nothing, which is why the failing
    // paths above call FreeObjects themselves.
    initialised_ = true;
}

void TPreviewRenderer::FreeMeshes(TGpuNode& node)
{
    for (TGpuMesh& mesh : node.Meshes) {
        glDeleteBuffers(1, &mesh.Vertices);
        glDeleteBuffers(1, &mesh.Indices);
    }
    node.Meshes.clear();
}

void TPreviewRenderer::FreeTexture(TGpuNode& node)
{
    if (node.TextureName)
        glDeleteTextures(1, &node.TextureName);
    // With the name and the size at zero, the next UploadTexture makes a new texture and allocates
    // its storage afresh.
    node.TextureName = 0;
    node.TextureWidth = node.TextureHeight = 0;
}

void TPreviewRenderer::FreeNode(TGpuNode& node)
{
    FreeMeshes(node);
    FreeTexture(node);
    node.Structure = node.Texture = 0;
}

void TPreviewRenderer::FreeObjects()
{
    for (TGpuNode& node : nodes_)
        FreeNode(node);
    nodes_.clear();
    // glDeleteBuffers ignores names of 0, so this also serves an initializeGL that stopped before
    // the buffers were made.
    GLuint buffers[3] = {cube_, cubeInward_, axes_};
    glDeleteBuffers(3, buffers);
    cube_ = cubeInward_ = axes_ = 0;
    if (vertexArray_)
        vertexArray_->destroy();
    vertexArray_.reset();
    surface_.reset();
    lines_.reset();
}

void TPreviewRenderer::UploadGeometry(TGpuNode& gpu, const TPreviewNode& node)
{
    FreeMeshes(gpu);
    // Recorded before the kind is checked, so that a node without meshes of its own, such as a
    // cube, is not taken up again at every Sync.
    gpu.Structure = node.StructureRevision;
    if (node.Kind != TPreviewNodeKind::FreeForm)
        return;
    for (const TPreviewMesh& mesh : node.Meshes) {
        // A vertex needs all three parts, so the shortest list decides: with 4 positions, 4
        // normals and 3 texture coordinates, count is 3, and a triangle 0, 2, 3 is dropped below.
        const std::size_t count = std::min({mesh.Positions.size(), mesh.Normals.size(), mesh.TexCoords.size()});
        std::vector<float> vertices;
        vertices.reserve(count * kSurfaceFloats);
        for (std::size_t v = 0; v < count; ++v) {
            const TPreviewVec3& p = mesh.Positions[v];
            const TPreviewVec3& n = mesh.Normals[v];
            const TPreviewVec2& t = mesh.TexCoords[v];
            vertices.insert(vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2], t[0], t[1]});
        }
        // Only whole triangles of existing vertices reach the driver.
        std::vector<std::uint32_t> indices;
        indices.reserve(mesh.Triangles.size());
        // The bound leaves out an incomplete triangle at the end: of 7 indices, those at 0 to 5
        // make two triangles and the seventh is ignored.
        for (std::size_t i = 0; i + 2 < mesh.Triangles.size(); i += 3) {
            const std::uint32_t a = mesh.Triangles[i], b = mesh.Triangles[i + 1], c = mesh.Triangles[i + 2];
            if (a < count && b < count && c < count)
                indices.insert(indices.end(), {a, b, c});
        }
        // A mesh without a usable triangle gets no buffers, so gpu.Meshes can be shorter than
        // node.Meshes and the two must not be matched by index.
        if (indices.empty())
            continue;
        TGpuMesh gpuMesh;
        glGenBuffers(1, &gpuMesh.Vertices);
        glGenBuffers(1, &gpuMesh.Indices);
        glBindBuffer(GL_ARRAY_BUFFER, gpuMesh.Vertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpuMesh.Indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
        gpuMesh.IndexCount = GLsizei(indices.size());
        gpu.Meshes.push_back(gpuMesh);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void TPreviewRenderer::UploadTexture(TGpuNode& gpu, const TPicture32& picture)
{
    if (picture.Empty()) {
        FreeTexture(gpu);
        return;
    }
    // Declared out here because source may point to it until the upload is done.
    TPicture32 reduced;
    const TPicture32* source = &picture;
    if (maxTexture_ > 0 && (picture.Width > maxTexture_ || picture.Height > maxTexture_)) {
        reduced = Reduced(picture, maxTexture_);
        source = &reduced;
    }
    if (!gpu.TextureName) {
        glGenTextures(1, &gpu.TextureName);
        // The filters and wrapping are kept with the texture object, so they are set only when it
        // is made. Without mipmaps the minifying filter has to be plain GL_LINEAR: a mipmap filter
        // would leave a texture that has only level 0 incomplete, and it would be sampled as
        // black.
        glBindTexture(GL_TEXTURE_2D, gpu.TextureName);
        // Trilinear: a texture shown smaller than its size keeps its fine lines whole.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps_ ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    } else {
        glBindTexture(GL_TEXTURE_2D, gpu.TextureName);
    }
    // Pixels are 4 bytes each, so rows end on a multiple of 4 at any width and lie in memory
    // without gaps.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // 0xAARRGGBB words are BGRA with the first component in the lowest byte, on any byte order;
    // the driver takes them without a conversion on our side.
    if (source->Width == gpu.TextureWidth && source->Height == gpu.TextureHeight) {
        // The storage already has this size, so only its contents are replaced.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, source->Width, source->Height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        source->Pixels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, source->Width, source->Height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     source->Pixels.data());
        // The size kept is the one uploaded, not the picture's own: a picture 8192 wide that was
        // reduced to 4096 is compared as 4096 next time and can reuse its storage.
        gpu.TextureWidth = source->Width;
        gpu.TextureHeight = source->Height;
    }
    // An upload changes level 0 alone, so the smaller levels have to be made again each time or
    // they would show the old picture.
    if (mipmaps_)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Brings the GPU's copies in line with the scene, with the context current. Only a difference
// between the revision of a child and the one recorded at the same index causes an upload. Whoever
// changes a mesh or a picture must therefore change its revision too, or the old data stays on
// show. Geometry and texture are compared separately, so a repainted texture does not send the
// meshes again.
void TPreviewRenderer::Sync(const TPreviewGroup& scene)
{
    const std::size_t count = scene.Children.size();
    // Entries past the new count give up their GL names before resize drops them: going from 5
    // children to 3 frees entries 3 and 4.
    for (std::size_t i = count; i < nodes_.size(); ++i)
        FreeNode(nodes_[i]);
    nodes_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TPreviewNode& node = scene.Children[i];
        TGpuNode& gpu = nodes_[i];
        if (gpu.Structure != node.StructureRevision)
            UploadGeometry(gpu, node);
        if (gpu.Texture != node.Material.TextureRevision) {
            UploadTexture(gpu, node.Material.Texture);
            gpu.Texture = node.Material.TextureRevision;
        }
    }
}

// Describes the vertex layout for the buffer bound to GL_ARRAY_BUFFER at the moment of the call,
// so it has to follow each glBindBuffer. A vertex takes 32 bytes: the position at 0, the normal at
// 12 and the texture coordinate at 24.
void TPreviewRenderer::SetSurfaceAttributes()
{
    const auto stride = GLsizei(kSurfaceFloats * sizeof(float));
    glEnableVertexAttribArray(kPositionAttribute);
    glEnableVertexAttribArray(kNormalAttribute);
    glEnableVertexAttribArray(kTexCoordAttribute);
    glVertexAttribPointer(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(kNormalAttribute, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(6 * sizeof(float)));
}

void TPreviewRenderer::DrawNode(const TPreviewNode& node, const TGpuNode& gpu, const QMatrix4x4& viewProjection,
                                const QMatrix4x4& group, const QVector3D& towardLight)
{
    // Read from right to left: the node's scale and turn come first, then the turn of the group.
    const QMatrix4x4 model = group * NodeMatrix(node.Direction, node.Up, node.Scale);
    const TPreviewFaceColours& colours = node.Material.Front;
    // The two ambient lights are added up here, so the shader gets one ambient colour. The factor
    // is 1.1: a material with ambient 0.5 and no emission gives 0.55, and sums above 1 are limited
    // in the shader.
    const float ambientFactor = kSceneAmbient + kLightAmbient;
    surface_->bind();
    surface_->setUniformValue("modelViewProjection", viewProjection * model);
    // The normal matrix is the inverse transpose of the model matrix, which keeps normals upright
    // on the surface when the scale differs between axes. The shader brings them back to length 1.
    surface_->setUniformValue("normalToScene", model.normalMatrix());
    surface_->setUniformValue("towardLight", towardLight);
    surface_->setUniformValue("ambient", colours.Emission[0] + ambientFactor * colours.Ambient[0],
                              colours.Emission[1] + ambientFactor * colours.Ambient[1],
                              colours.Emission[2] + ambientFactor * colours.Ambient[2], 1.0f);
    surface_->setUniformValue("diffuse", kLightDiffuse * colours.Diffuse[0], kLightDiffuse * colours.Diffuse[1],
                              kLightDiffuse * colours.Diffuse[2], colours.Diffuse[3]);
    // Without a texture on the GPU the node falls back to mode 0, the lit material alone, even
    // when its material asks for texturing.
    int mode = 0;
    if (node.Material.Texturing && gpu.TextureName)
        mode = node.Material.TextureMode == TPreviewTextureMode::Decal ? 1 : 2;
    surface_->setUniformValue("mode", mode);
    surface_->setUniformValue("image", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mode ? gpu.TextureName : 0);

    if (node.Kind == TPreviewNodeKind::Cube) {
        // The inward cube has its normals and winding turned, so its walls are lit and kept by
        // culling as seen from inside.
        glBindBuffer(GL_ARRAY_BUFFER, node.FacesInward ? cubeInward_ : cube_);
        SetSurfaceAttributes();
        glDrawArrays(GL_TRIANGLES, 0, 36);
    } else {
        for (const TGpuMesh& mesh : gpu.Meshes) {
            glBindBuffer(GL_ARRAY_BUFFER, mesh.Vertices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.Indices);
            SetSurfaceAttributes();
            glDrawElements(GL_TRIANGLES, mesh.IndexCount, GL_UNSIGNED_INT, nullptr);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Draws the three dotted axes with the given matrix. The shader measures dots from the view's
// centre, so the matrix has to put the axes' origin there, as it does while the camera looks at
// the origin.
void TPreviewRenderer::DrawAxes(const QMatrix4x4& modelViewProjection)
{
    lines_->bind();
    lines_->setUniformValue("modelViewProjection", modelViewProjection);
    const qreal ratio = devicePixelRatioF();
    // gl_FragCoord counts device pixels while width() and height() do not, hence the ratio.
    lines_->setUniformValue("centre", float(width() * ratio * 0.5), float(height() * ratio * 0.5));
    // A dot is two logical pixels long, rounded to whole device pixels: 2 at a ratio of 1, and 3
    // at 1.5, where distances 0 to 3 are drawn, 3 to 6 left out, and so on.
    lines_->setUniformValue("dotPixels", float(std::max<qreal>(1.0, std::round(2.0 * ratio))));
    glBindBuffer(GL_ARRAY_BUFFER, axes_);
    const auto stride = GLsizei(kLineFloats * sizeof(float));
    glEnableVertexAttribArray(kPositionAttribute);
    glEnableVertexAttribArray(kColourAttribute);
    // The surface attributes may still be enabled from DrawNode and point into its buffers, which
    // have nothing to do with these 12 vertices.
    glDisableVertexAttribArray(kNormalAttribute);
    glDisableVertexAttribArray(kTexCoordAttribute);
    glVertexAttribPointer(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(kColourAttribute, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glDrawArrays(GL_LINES, 0, 12);
    glDisableVertexAttribArray(kColourAttribute);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    lines_->release();
}

void TPreviewRenderer::paintGL()
{
    glClearColor(kPreviewGrey / 255.0f, kPreviewGrey / 255.0f, kPreviewGrey / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!initialised_ || failed_)
        return;
    ++frames_;
    // Bound before Sync, because in a core profile the index buffer binding belongs to the vertex
    // array object, and Sync binds index buffers while uploading.
    if (vertexArray_)
        vertexArray_->bind();

    const TPreviewCamera& camera = camera_;
    const TPreviewGroup& scene = scene_;
    // The drawing loops below index nodes_ by child, so this has to run first to give both lists
    // the same length.
    Sync(scene);

    const std::array<double, 2> half = PreviewHalfFieldTangents(camera.FocalLength, width(), height());
    QMatrix4x4 projection;
    // The tangents give half the field at distance 1 and the frustum wants its edges on the near
    // plane, hence the factor: a tangent of 0.5 puts the edges at -0.05 and 0.05.
    projection.frustum(float(-half[0]) * kNearPlane, float(half[0]) * kNearPlane, float(-half[1]) * kNearPlane,
                       float(half[1]) * kNearPlane, kNearPlane, kNearPlane + kDepthOfView);
    const QVector3D eye(float(camera.Position[0]), float(camera.Position[1]), float(camera.Position[2]));
    QVector3D up(0, 1, 0);
    // Looking straight along y, any up across the view will do.
    if (QVector3D::crossProduct(eye, up).lengthSquared() < 1e-12f)
        up = QVector3D(0, 0, -1);
    QMatrix4x4 view;
    view.lookAt(eye, QVector3D(0, 0, 0), up);
    const QMatrix4x4 viewProjection = projection * view;
    const QMatrix4x4 group = NodeMatrix(scene.Direction, scene.Up, {1.0, 1.0, 1.0});
    QVector3D towardLight(float(camera.LightDirection[0]), float(camera.LightDirection[1]),
                          float(camera.LightDirection[2]));
    // A light direction of zero length stays zero; the diffuse part is then 0 and the nodes show
    // their ambient and emission colours alone.
    towardLight = towardLight.lengthSquared() > 0 ? towardLight.normalized() : QVector3D();

    // Opaque nodes are drawn without culling, so their triangles show from both sides whatever
    // their winding, and the depth test makes their order unimportant.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    for (std::size_t i = 0; i < scene.Children.size(); ++i)
        if (scene.Children[i].Material.Blending == TPreviewBlending::Opaque)
            DrawNode(scene.Children[i], nodes_[i], viewProjection, group, towardLight);

    // The axes come after the opaque nodes, which hide them through the depth test, and before the
    // translucent ones, which are blended over them.
    if (scene.ShowAxes)
        DrawAxes(viewProjection * group);
    for (const TPreviewNode& node : scene.Children)
        if (node.ShowAxes)
            DrawAxes(viewProjection * group * NodeMatrix(node.Direction, node.Up, {1.0, 1.0, 1.0}));

    // Translucent nodes last, over everything they cover. The framebuffer's alpha stays 1, or a
    // compositor would show the window lighter where the backdrop is drawn.
    glEnable(GL_BLEND);
    // With a diffuse alpha of 0.25 and no texture, the result is a quarter of the node's colour
    // and three quarters of what was there.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glEnable(GL_CULL_FACE);
    // Culling leaves one layer of a closed translucent body instead of two. For an inward cube
    // seen from outside, the near walls are dropped and the far ones stay.
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    // Translucent nodes are blended in the order of scene.Children, not by distance, so that order
    // decides which one lies over another.
    for (std::size_t i = 0; i < scene.Children.size(); ++i)
        if (scene.Children[i].Material.Blending == TPreviewBlending::Transparency)
            DrawNode(scene.Children[i], nodes_[i], viewProjection, group, towardLight);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    surface_->release();
}
