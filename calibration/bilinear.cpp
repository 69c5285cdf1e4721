#include "calibration/bilinear.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

int Pub_InvertMatrix(double rows[][4], int n, double eps)
{
    if (n > 4 || n < 1)
        return -1;
    double a[4][4];
    std::memcpy(a, rows, sizeof a);
    int pivotRow[4] = {0, 1, 2, 3}, pivotCol[4] = {0, 1, 2, 3};
    for (int k = 0; k < n; ++k) {
        double p = 0.0;
        for (int i = k; i < n; ++i)
            for (int j = k; j < n; ++j)
                if (std::fabs(a[i][j]) > p) {
                    p = std::fabs(a[i][j]);
                    pivotRow[k] = i;
                    pivotCol[k] = j;
                }
        if (p + 1.0 == 1.0 || p <= eps)
            return -1;
        if (pivotRow[k] != k)
            for (int j = 0; j < n; ++j)
                std::swap(a[k][j], a[pivotRow[k]][j]);
        if (pivotCol[k] != k)
            for (int i = 0; i < n; ++i)
                std::swap(a[i][k], a[i][pivotCol[k]]);
        a[k][k] = 1.0 / a[k][k];
        for (int j = 0; j < n; ++j)
            if (j != k)
                a[k][j] *= a[k][k];
        for (int i = 0; i < n; ++i)
            if (i != k)
                for (int j = 0; j < n; ++j)
                    if (j != k)
                        a[i][j] -= a[i][k] * a[k][j];
        for (int i = 0; i < n; ++i)
            if (i != k)
                a[i][k] = -a[i][k] * a[k][k];
    }
    for (int k = n - 1; k >= 0; --k) {
        if (pivotCol[k] != k)
            for (int j = 0; j < n; ++j)
                std::swap(a[k][j], a[pivotCol[k]][j]);
        if (pivotRow[k] != k)
            for (int i = 0; i < n; ++i)
                std::swap(a[i][k], a[i][pivotRow[k]]);
    }
    std::memcpy(rows, a, sizeof a);
    return 0;
}

void Pub_MultiplyMatrix(const double *a, const double *b, double *c, int m, int n, int q)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int l = 0; l < q; ++l)
                s += a[i * q + l] * b[l * n + j];
            c[i * n + j] = s;
        }
}

int Pub_CalcBilinearParams(const POINTXY em[4], const POINTXY ir[4], double coefficients[8])
{
    // One row per target: x, y, xy, 1. The xy term is the exact product, as the map is applied
    // (a 32-bit product would wrap for coordinates above 46340 and give a map the board does not
    // follow).
    double m[4][4];
    for (int i = 0; i < 4; ++i) {
        m[i][0] = em[i].x;
        m[i][1] = em[i].y;
        m[i][2] = double(int64_t(em[i].x) * int64_t(em[i].y));
        m[i][3] = 1.0;
    }
    // Columns are scaled to at most 1 in magnitude so that the singularity test does not depend
    // on the board's coordinate range; the inverse is scaled back row by row.
    double scale[4];
    for (int j = 0; j < 4; ++j) {
        scale[j] = 0.0;
        for (int i = 0; i < 4; ++i)
            scale[j] = std::fmax(scale[j], std::fabs(m[i][j]));
        if (scale[j] == 0.0)
            return -1;
        for (int i = 0; i < 4; ++i)
            m[i][j] /= scale[j];
    }
    if (Pub_InvertMatrix(m, 4, 1e-9) != 0)
        return -1;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] /= scale[i];
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
        xs[i] = ir[i].x;
        ys[i] = ir[i].y;
    }
    double out[8];
    Pub_MultiplyMatrix(&m[0][0], xs, out, 4, 1, 4);
    Pub_MultiplyMatrix(&m[0][0], ys, out + 4, 4, 1, 4);
    std::memcpy(coefficients, out, sizeof out);
    return 0;
}
