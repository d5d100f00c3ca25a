"""Builds page markup from absolute XPaths.

Each element the program looks for is placed by its own XPath: the steps are
walked from the body (or from an element with an id), and missing elements
along the way are made, with empty filler siblings in front so that a
positional step such as div[4] lands on the intended node. A step without an
index takes the first element of that name.

A node marked lazy is sent inside a <template data-lazy="NAME"> standing at
its place; the page script puts it into the document when the page shows it
(a template is no div, so positions of later siblings count as if the node
were there only when lazy nodes come last among their same-named siblings).
"""

from __future__ import annotations

import html
import re

_ROOT = re.compile(r'^(?://\*\[@id="([^"]+)"\]|/html/body)')
_STEP = re.compile(r'/([a-z0-9]+)(?:\[(\d+)\])?')
_VOID = {"input", "img", "br"}


class Node:
    def __init__(self, tag: str, **attrs):
        self.tag = tag
        self.attrs: dict = {}
        self.children: list[Node] = []
        self.text = ""
        self.lazy = ""
        self.set(**attrs)

    def set(self, text: str | None = None, lazy: str | None = None, **attrs) -> "Node":
        if text is not None:
            self.text = text
        if lazy is not None:
            self.lazy = lazy
        for k, v in attrs.items():
            self.attrs[k.rstrip("_").replace("_", "-")] = v
        return self

    def child(self, tag: str, index: int | None = None) -> "Node":
        same = [c for c in self.children if c.tag == tag]
        while len(same) < (index or 1):
            same.append(Node(tag))
            self.children.append(same[-1])
        return same[(index or 1) - 1]

    def add(self, tag: str, **attrs) -> "Node":
        node = Node(tag, **attrs)
        self.children.append(node)
        return node

    def render(self) -> str:
        attrs = "".join(f' {k}="{html.escape(str(v))}"' for k, v in self.attrs.items() if v is not None)
        if self.tag in _VOID:
            out = f"<{self.tag}{attrs}>"
        else:
            inner = html.escape(self.text) + "".join(c.render() for c in self.children)
            out = f"<{self.tag}{attrs}>{inner}</{self.tag}>"
        return f'<template data-lazy="{self.lazy}">{out}</template>' if self.lazy else out


class Page:
    def __init__(self, title: str = ""):
        self.title = title
        self.body = Node("body")
        self.ids: dict[str, Node] = {}
        self.head_extra = ""
        self.scripts: list[str] = []

    def ident(self, id_: str, parent: Node, tag: str = "div", index: int | None = None) -> Node:
        node = parent.child(tag, index).set(id=id_)
        self.ids[id_] = node
        return node

    def at(self, xpath: str, **attrs) -> Node:
        """The node the XPath names, made along with its path if missing."""
        m = _ROOT.match(xpath)
        if not m:
            raise ValueError(f"not an absolute path: {xpath}")
        node = self.ids[m.group(1)] if m.group(1) else self.body
        rest = xpath[m.end():]
        pos = 0
        for step in _STEP.finditer(rest):
            if step.start() != pos:
                raise ValueError(f"cannot build {xpath}")
            node = node.child(step.group(1), int(step.group(2)) if step.group(2) else None)
            pos = step.end()
        if pos != len(rest):
            raise ValueError(f"cannot build {xpath}")
        return node.set(**attrs)

    def render(self) -> str:
        scripts = "".join(f"<script>{s}</script>" for s in self.scripts)
        body = self.body.render()
        body = body[:-len("</body>")] + scripts + "</body>"
        return ("<!doctype html><html><head><meta charset=\"utf-8\">"
                f"<title>{html.escape(self.title)}</title>{self.head_extra}</head>{body}</html>")
