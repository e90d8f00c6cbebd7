// The texture view drawn with QPainter: see texture_view_painter.h.
