#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QMatrix4x4>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QString>
#include <QVector3D>

#include "imageio/picture.h"
#include "session/preview_camera.h"
#include "view/preview_scene.h"

class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

// The preview's grey background, (128, 128, 128).
inline constexpr int kPreviewGrey = 128;

// The OpenGL side of the 3D preview: draws the scene through the camera (see TPreviewWidget for
// what a frame shows), keeping what it has uploaded of the scene by child and its two shader
// programs. It takes no input: the widget that owns it takes the mouse and the drops.
class TPreviewRenderer final : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    // camera and scene are read by every frame and must outlive the renderer; failed is called
    // once, from inside the renderer's painting, when it cannot draw (the reason as its text).
    TPreviewRenderer(QWidget& owner, const TPreviewCamera& camera, const TPreviewGroup& scene, bool core,
                     std::function<void(const QString&)> failed);
    ~TPreviewRenderer() override;

    bool Core() const { return core_; }
    bool Working() const { return initialised_ && !failed_; }
    int Frames() const { return frames_; }

    // Frees the OpenGL objects while the context still exists.
    void Release();

protected:
    void initializeGL() override;
    void paintGL() override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct TGpuMesh {
        GLuint Vertices = 0;
        GLuint Indices = 0;
        GLsizei IndexCount = 0;
    };
    struct TGpuNode {
        std::uint64_t Structure = 0;
        std::uint64_t Texture = 0;
        std::vector<TGpuMesh> Meshes;
        GLuint TextureName = 0;
        int TextureWidth = 0;
        int TextureHeight = 0;
    };

    void Fail(const QString& problem);
    bool BuildProgram(QOpenGLShaderProgram& program, const char* vertex, const char* fragment, bool lines);
    void FreeObjects();
    void FreeNode(TGpuNode& node);
    void FreeMeshes(TGpuNode& node);
    void FreeTexture(TGpuNode& node);
    void Sync(const TPreviewGroup& scene);
    void UploadGeometry(TGpuNode& gpu, const TPreviewNode& node);
    void UploadTexture(TGpuNode& gpu, const TPicture32& picture);
    void DrawNode(const TPreviewNode& node, const TGpuNode& gpu, const QMatrix4x4& viewProjection,
                  const QMatrix4x4& group, const QVector3D& towardLight);
    void SetSurfaceAttributes();
    // The node's axes through its origin, which the camera looks at.
    void DrawAxes(const QMatrix4x4& modelViewProjection);

    const TPreviewCamera& camera_;
    const TPreviewGroup& scene_;
    bool core_;
    std::function<void(const QString&)> onFailure_;
    bool initialised_ = false;
    bool failed_ = false;
    int frames_ = 0;
    QMetaObject::Connection contextEnding_;
    std::unique_ptr<QOpenGLShaderProgram> surface_;
    std::unique_ptr<QOpenGLShaderProgram> lines_;
    std::unique_ptr<QOpenGLVertexArrayObject> vertexArray_;
    std::vector<TGpuNode> nodes_;
    GLuint cube_ = 0;
    GLuint cubeInward_ = 0;
    GLuint axes_ = 0;
    GLint maxTexture_ = 0;
    bool mipmaps_ = false;
};
