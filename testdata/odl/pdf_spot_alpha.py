# Spot colours under constant alpha, as reportlab writes them: a Separation tint filled at 100 %
# and at 50 % opacity, and a stroke at 30 % opacity. Writes the PDF named by the first argument.
import sys

from reportlab.lib.colors import CMYKColorSep
from reportlab.pdfgen import canvas

c = canvas.Canvas(sys.argv[1], pagesize=(200, 200))
spot = CMYKColorSep(0.1, 0.7, 0.9, 0, spotName="PANTONE 1505 C", density=0.6)
c.setFillColor(spot)
c.rect(10, 10, 60, 60, stroke=0, fill=1)
c.setFillAlpha(0.5)
c.rect(80, 10, 60, 60, stroke=0, fill=1)
c.setStrokeColor(spot)
c.setStrokeAlpha(0.3)
c.setLineWidth(4)
c.line(10, 100, 150, 180)
c.showPage()
c.save()
