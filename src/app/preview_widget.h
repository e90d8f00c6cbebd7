#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "session/preview_camera.h"
#include "bake/texture.h"
#include "object/object_model.h"
#include "view/preview_scene.h"

class TPreviewRenderer;

// Which OpenGL the preview asks for. Automatic tries 3.3 core, then 2.1, and keeps the first
// that this display can make; the others force one path (Core33, Legacy21) or none (None, the
// message), so both renderers and the message can be tried on one machine.
enum class TPreviewOpenGL {
    Automatic,
    Core33,
    Legacy21,
    None,
};

// The 3D preview ("GLSceneViewer1"): the preview scene of the object under the group node,
// drawn through the window's camera and light, on a grey background (128, 128, 128).
//
// What a frame shows, in scene coordinates (y up):
// - the group node pitched by 90 degrees, so the object's z axis points up and its y axis away
//   from the start camera; its axes as dotted lines (x red, y green, z blue, the negative halves
//   darker);
// - every part mesh with its material: untextured until RefreshTextures, then its composite
//   texture, decal (unlit) with FullBright and modulated by the light without it; both sides of
//   a face are drawn, lit by its outward normal;
// - the backdrop box, seen from inside, alpha blended over what lies behind it last, with the
//   framebuffer's alpha kept at 1;
// - one parallel light arriving from Camera.LightDirection (the vector points from the scene
//   towards the light), of diffuse colour 1 and ambient 0.9, over the scene's ambient 0.2; each
//   vertex is lit as emission + ambient * (0.2 + 0.9) + diffuse * max(0, N.L), limited to 1;
// - the camera at Camera.Position looking at the group node's origin with y up, its field of
//   view from Camera.FocalLength by PreviewHalfFieldTangents (the view's size in
//   device-independent pixels), seeing from 0.1 to 90.1 units ahead (the depth of view 90).
//
// A left drag orbits the camera about the group node by the pixel differences in degrees (see
// OrbitAroundTarget: a drag to the right or downwards turns the object with the pointer). Any
// press is offered as Pressed, a drop of one existing file as FileDropped.
//
// The OpenGL is 3.3 core where the display offers it, else 2.1 (also when the 3.3 view fails in
// the window); where neither can be made (or the shaders fail) the widget shows why instead of a
// picture. Textures go up as RGBA8 with mipmaps and trilinear filtering, straight from the
// 0xAARRGGBB words, when the next frame is drawn after a refresh.
class TPreviewWidget final : public QWidget {
    Q_OBJECT
public:
    // camera is read by every frame and moved by the orbit. It must stay alive while frames can
    // be drawn: until ReleaseContext, or the end of the widget.
    explicit TPreviewWidget(TPreviewCamera& camera, QWidget* parent = nullptr,
                            TPreviewOpenGL openGL = TPreviewOpenGL::Automatic);
    ~TPreviewWidget() override;

    // BuildPreviewScene(object): the backdrop and one mesh per part, without textures yet.
    void BuildScene(const TOBJStates& object);
    // RefreshPreviewTextures: each mesh gets its part's composite, made as options say
    // (blending.h), in the texture mode of fullBright (the setting FullBright).
    void RefreshTextures(const TTextures& textures, const TComposeOptions& options, bool fullBright,
                         TParallel parallel = {});
    // Draws again; for changes of the camera or the light made outside (wheel, "Light").
    // update() does the same.
    void CameraChanged();

    // Frees every OpenGL object and the rendering context; the widget draws plain grey from now
    // on and no longer reads the camera. For the start of the window's shut-down; safe to call
    // more than once.
    void ReleaseContext();

    const TPreviewGroup& Scene() const { return scene_; }
    int BuildCount() const { return buildCount_; }
    int RefreshCount() const { return refreshCount_; }

    // True once the shown view has made its OpenGL context, and as long as it draws with it;
    // false before the first show.
    bool Rendering() const;
    // "OpenGL 3.3 core" or "OpenGL 2.1" while rendering, else empty.
    QString OpenGLName() const;
    // Why there is no picture, as the widget shows it; empty while rendering.
    QString Problem() const { return problem_; }

    // Frames drawn with OpenGL so far; update() and CameraChanged() lead to one more.
    int FrameCount() const;

    // Draws a frame now and returns it (the framebuffer as drawn, device pixels); a null image
    // when nothing is rendered (not shown yet, no OpenGL, released).
    QImage GrabFrame();

signals:
    void FileDropped(const QString& path);
    void Pressed(QPoint pos);
    // The left drag moved the camera.
    void CameraOrbited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TPreviewRenderer;
    // Puts an OpenGL view in place; false (problem_ says why) where the platform cannot.
    bool MakeView(bool core);
    void ViewFailed(const QString& problem);
    void DropView(const QString& problem);

    TPreviewCamera& camera_;
    TPreviewGroup scene_;
    TPreviewRenderer* view_ = nullptr;
    QString problem_;
    QPoint last_;
    bool fallBack_ = false; // a failing 3.3 core view may give way to 2.1
    int buildCount_ = 0;
    int refreshCount_ = 0;
};
