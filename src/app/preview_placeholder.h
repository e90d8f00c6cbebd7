#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "bake/texture.h"
#include "object/object_model.h"

// The left panel's stand-in for the 3D preview ("GLSceneViewer1"), until the preview renders the
// object: a grey area of the preview's size that takes what the idle processing hands the
// preview and shows it flat (the object's parts and faces, and the first part's composite
// texture), so the bakes can be checked by eye. A drop of one existing file on it is offered as
// FileDropped; any press as Pressed.
class TPreviewPlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPlaceholder(QWidget* parent = nullptr);

    // BuildPreviewScene's place: the object to show.
    void BuildScene(const TOBJStates& object);
    // RefreshPreviewTextures' place: the composite of the first texture, with the grid as
    // MeshTexure says. fullBright is kept for the renderer.
    void RefreshTextures(const TTextures& textures, bool withGrid, bool fullBright);

    int BuildCount() const { return buildCount_; }
    int RefreshCount() const { return refreshCount_; }
    const QImage& Texture() const { return texture_; }
    QString Caption() const { return caption_; }

signals:
    void FileDropped(const QString& path);
    void Pressed(QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString caption_;
    QImage texture_;
    bool fullBright_ = true;
    int buildCount_ = 0;
    int refreshCount_ = 0;
};
