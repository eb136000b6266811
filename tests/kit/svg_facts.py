"""Reads an SVG picture as XML (a file that is no XML fails here) and prints, a line
each, tab-separated: every text element ("text", its y, its content) and the trace
("trace", its tag, its vertex count, the least and the greatest y of its vertices)."""
import sys
import xml.etree.ElementTree as ElementTree

NS = "{http://www.w3.org/2000/svg}"

root = ElementTree.parse(sys.argv[1]).getroot()
if root.tag != NS + "svg":
    sys.exit("not an SVG picture: " + root.tag)
for element in root.iter():
    if element.tag == NS + "text":
        print("text\t%s\t%s" % (element.get("y"), "".join(element.itertext())))
    elif element.get("class") == "trace":
        ys = [float(vertex.split(",")[1]) for vertex in element.get("points").split()]
        print("trace\t%s\t%d\t%.2f\t%.2f" % (element.tag[len(NS):], len(ys), min(ys), max(ys)))
